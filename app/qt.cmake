# The Linux program: Qt 6 Widgets around the conversion.
qt_add_executable(comma2crlf main.cpp)
target_link_libraries(comma2crlf PRIVATE comma2crlf_qt_shell comma2crlf_warnings)
