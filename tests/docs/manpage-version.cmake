# cmake -DDIR=<build>/man -DVERSION=<x.y> -P manpage-version.cmake
# Each built page's title line carries the version, not the placeholder of its source.
foreach(page termiva termiva-cli termiva-sim)
    file(STRINGS "${DIR}/${page}.1" title REGEX "^\\.TH ")
    if(NOT title MATCHES "\"Termiva ${VERSION}\"")
        message(FATAL_ERROR "${DIR}/${page}.1: the title line '${title}' does not name Termiva ${VERSION}")
    endif()
endforeach()
