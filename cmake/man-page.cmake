# Makes one program's man page from its --help: with help2man when it is
# there, otherwise with help-to-man.awk, so that every native build installs
# a page. Run as cmake -P with PROG (the program file), NAME (its command
# name), WHAT (what it is), VERSION, PAGE (the .1 file to write), AWK, and
# HELP2MAN (empty when missing).
if(HELP2MAN)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY
            ${HELP2MAN} --no-info --no-discard-stderr --section=1 --name=${WHAT}
            "--version-string=${NAME} ${VERSION}" --output=${PAGE} ${PROG}
    RESULT_VARIABLE rc)
else()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY ${PROG} --help
                  OUTPUT_VARIABLE help RESULT_VARIABLE rc)
  if(rc EQUAL 0)
    get_filename_component(here ${CMAKE_SCRIPT_MODE_FILE} DIRECTORY)
    file(WRITE ${PAGE}.help "${help}")
    execute_process(COMMAND ${AWK} -v prog=${NAME} -v "name=${WHAT}" -v "version=${NAME} ${VERSION}"
                            -f ${here}/help-to-man.awk ${PAGE}.help
                    OUTPUT_FILE ${PAGE} RESULT_VARIABLE rc)
    file(REMOVE ${PAGE}.help)
  endif()
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the man page of ${NAME} could not be made")
endif()
# help2man knows no EXIT STATUS section by name: the heading becomes one.
file(READ ${PAGE} page)
string(REPLACE ".SS \"Exit status:\"" ".SH \"EXIT STATUS\"" page "${page}")
file(WRITE ${PAGE} "${page}")
