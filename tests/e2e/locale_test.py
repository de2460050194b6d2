"""comma2crlf started with no locale at all (no LANG, no LC_*: the POSIX
locale of minimal installs, containers and services), in folders whose names
are not ASCII. Paths are bytes to the program: whatever they spell, it must
find curve.txt and write curve-out.txt beside it.

COMMA2CRLF_PROGRAM names the executable under test.
"""

import os
import unittest

from program_under_test import INPUT, OUTPUT, ProgramTestCase, converted, summary_for

FOLDERS = {
    "Czech in UTF-8": "Příliš žluťoučký kůň".encode(),
    # The same words as an ISO 8859-2 system wrote them: not valid UTF-8.
    "Czech in ISO 8859-2": "Příliš žluťoučký kůň".encode("iso8859-2"),
}
LOCALE_VARIABLES = ("LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES")


class PosixLocaleTest(ProgramTestCase):
    def setUp(self):
        super().setUp()
        with_locale = self.session.program_env

        def without_locale():
            env = with_locale()
            for name in LOCALE_VARIABLES:
                env.pop(name, None)
            return env

        self.session.program_env = without_locale

    def test_a_folder_named_in_any_encoding_converts(self):
        data = b"12.5,13.1,\xe8\xe1rka,14.2"
        expected, commas, characters = converted(data)
        top = self.folder
        for case, name in FOLDERS.items():
            with self.subTest(case):
                self.folder = os.fsdecode(os.path.join(os.fsencode(top), name))
                os.mkdir(self.folder)
                self.write_file(INPUT, data)
                program, window = self.launch()

                self.click_start(window)
                box = self.wait_for_box(program)

                self.assert_confirmation(box, summary_for(commas, characters))
                self.press_button(box, "Yes")
                self.assert_exits_with_zero(program)
                self.assertEqual(self.read_file(OUTPUT), expected)
                self.assertEqual(sorted(os.listdir(self.folder)), [OUTPUT, INPUT])


if __name__ == "__main__":
    unittest.main()
