# The system calls of the link that the scripted line (scripted_line.cpp)
# serves on its descriptor, as link options: linking with them wraps each
# call at link time, so that the library's own code meets the script. Read by
# the fuzz build and by the tests that run on the line's virtual clock.
set(tagwell_line_wrapped open lstat close read write poll fcntl ioctl tcgetattr tcsetattr tcflush clock_gettime clock_nanosleep)
list(TRANSFORM tagwell_line_wrapped PREPEND "-Wl,--wrap=")
