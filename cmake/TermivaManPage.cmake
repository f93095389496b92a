# termiva_add_manpage(<name> <source>)
#   <source> is a roff page whose extension gives the section (termiva-cli.1 -> man1), with
#   @PROJECT_VERSION@ where the version goes. The build writes <build>/man/<name>.<section>.gz
#   (gzip -9n, as Debian wants it) and `cmake --install` puts it in share/man/man<section>.
# termiva_gzip(<target> <input> <output>)
#   Compresses <input> into <output> with gzip -9n as part of the default build.
include(GNUInstallDirs)

function(termiva_gzip target input output)
    add_custom_command(OUTPUT "${output}"
        COMMAND gzip -9n -c "${input}" > "${output}"
        DEPENDS "${input}"
        COMMENT "Compressing ${output}")
    add_custom_target(${target} ALL DEPENDS "${output}")
endfunction()

function(termiva_add_manpage name source)
    get_filename_component(source "${source}" ABSOLUTE)
    get_filename_component(ext "${source}" LAST_EXT)
    string(SUBSTRING "${ext}" 1 -1 section)
    if(NOT section MATCHES "^[1-9]$")
        message(FATAL_ERROR "termiva_add_manpage: ${source} has no section extension such as .1")
    endif()
    set(page "${CMAKE_BINARY_DIR}/man/${name}.${section}")
    configure_file("${source}" "${page}" @ONLY)
    termiva_gzip(man-${name} "${page}" "${page}.gz")
    install(FILES "${page}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man${section}")
endfunction()
