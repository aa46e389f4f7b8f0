# Run by CPack on the staged files before it packs them: the programs are
# stripped already (CPACK_STRIP_FILES); this takes out the compilers'
# version notes as well, as Debian's own packaging does (dh_strip).
file(GLOB_RECURSE programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*/bin/*")
foreach(program IN LISTS programs)
    execute_process(COMMAND "${CPACK_MANDEL_STRIP}" --remove-section=.comment
                            --remove-section=.note "${program}"
                    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
