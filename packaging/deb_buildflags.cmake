# Gives a Release build the flags Debian builds its own packages with, from
# dpkg-buildflags itself, so the package and a build from source match what
# the distribution ships. Sanitizer and fuzz builds go without: their
# runtimes do not check the fortified functions.
find_program(TAGSPAN_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT TAGSPAN_DPKG_BUILDFLAGS)
  message(STATUS "dpkg-buildflags not found (package dpkg-dev): "
                 "building without Debian's hardening flags")
  return()
endif()

# The optimisation level and debug information stay the build type's.
# dpkg-buildflags maps the source folder to "." so that the build path does
# not reach the binary.
foreach(var CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            "DEB_CXXFLAGS_MAINT_STRIP=-g -O2"
            ${TAGSPAN_DPKG_BUILDFLAGS} --get ${var}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE deb_${var} OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# Newer dpkg also turns on stack-clash and control-flow protection under
# hardening=+all; where this one does not, ask the compiler directly.
include(CheckCXXCompilerFlag)
foreach(flag -fstack-clash-protection -fcf-protection)
  if(NOT " ${deb_CXXFLAGS} " MATCHES " ${flag}[= ]")
    string(MAKE_C_IDENTIFIER "TAGSPAN_HAS${flag}" has_flag)
    check_cxx_compiler_flag(${flag} ${has_flag})
    if(${has_flag})
      string(APPEND deb_CXXFLAGS " ${flag}")
    endif()
  endif()
endforeach()

# Ahead of the user's own CXXFLAGS and LDFLAGS, which come later on the
# command line and so win where they disagree.
set(CMAKE_CXX_FLAGS "${deb_CPPFLAGS} ${deb_CXXFLAGS} ${CMAKE_CXX_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS "${deb_LDFLAGS} ${CMAKE_EXE_LINKER_FLAGS}")
message(STATUS "Debian build flags: ${deb_CPPFLAGS} ${deb_CXXFLAGS}; "
               "link: ${deb_LDFLAGS}")
