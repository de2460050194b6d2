# The Linux program: Qt 6 Widgets around the conversion.
find_package(Qt6 6.2 REQUIRED COMPONENTS Widgets)

add_executable(comma2crlf main.cpp)
target_link_libraries(comma2crlf PRIVATE comma2crlf_qt_shell comma2crlf_warnings)
