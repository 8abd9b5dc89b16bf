# One warning set for all of our own code; the framework's headers come in as system headers, so
# these speak only about what we wrote. Link it PRIVATE so it never reaches another target.
option(QUORVEL_WARNINGS_AS_ERRORS "Make a warning in our own code fail the build" OFF)

set(QUORVEL_WARNING_FLAGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(QUORVEL_WARNINGS_AS_ERRORS)
    list(APPEND QUORVEL_WARNING_FLAGS -Werror)
endif()

add_library(quorvel_warnings INTERFACE)
target_compile_options(quorvel_warnings INTERFACE ${QUORVEL_WARNING_FLAGS})
