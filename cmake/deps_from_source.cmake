# Cross builds (Windows, other CPUs) compile their libraries in, so that the
# binary needs nothing of the system it runs on: Boost.JSON from Debian's
# headers, utf8proc from Debian's source package (fetched by
# windows_utf8proc_source in scripts/lib/windows.sh).
enable_language(C)
set(TAGSPAN_BOOST_INCLUDE /usr/include CACHE PATH
    "The folder that holds boost/ (Debian's headers)")
set(TAGSPAN_UTF8PROC_SOURCE "" CACHE PATH
    "The folder of utf8proc's sources: utf8proc.c, utf8proc_data.c, utf8proc.h")
if(NOT EXISTS "${TAGSPAN_UTF8PROC_SOURCE}/utf8proc.c")
  message(FATAL_ERROR "TAGSPAN_UTF8PROC_SOURCE must name utf8proc's sources "
          "(scripts/test --windows or --arch fetches Debian's)")
endif()

# Only boost/ of the host's include folder: the rest of it is the host's.
set(boost_only ${CMAKE_BINARY_DIR}/boost-only)
file(MAKE_DIRECTORY ${boost_only})
file(CREATE_LINK ${TAGSPAN_BOOST_INCLUDE}/boost ${boost_only}/boost SYMBOLIC)
add_library(tagspan_boost_json STATIC ${PROJECT_SOURCE_DIR}/cmake/boost_json.cpp)
target_include_directories(tagspan_boost_json SYSTEM PUBLIC ${boost_only})
target_compile_definitions(tagspan_boost_json PUBLIC BOOST_JSON_NO_LIB
                           BOOST_CONTAINER_NO_LIB)
add_library(Boost::json ALIAS tagspan_boost_json)

add_library(tagspan_utf8proc STATIC ${TAGSPAN_UTF8PROC_SOURCE}/utf8proc.c)
target_compile_definitions(tagspan_utf8proc PUBLIC UTF8PROC_STATIC)
target_include_directories(tagspan_utf8proc SYSTEM PUBLIC
                           ${TAGSPAN_UTF8PROC_SOURCE})
add_library(PkgConfig::UTF8PROC ALIAS tagspan_utf8proc)

# No libgcc, libstdc++ or winpthread DLLs beside tagspan.exe; no loader or
# shared C library of the other CPU needed to run it.
add_link_options(-static)
