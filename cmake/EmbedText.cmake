# Turns a text file (a script) into a C++ header holding it as one string constant, at build
# time, so the script stays a file of its own that is read, diffed and checked in its language.
#
#   cmake -DINPUT=file.js -DOUTPUT=header.hpp -DSYMBOL=kName -DNAMESPACE=ns
#         [-DSUBSTITUTE=ON plus the variables its @NAME@ placeholders use] -P EmbedText.cmake
file(READ "${INPUT}" text)
if(SUBSTITUTE)
    string(CONFIGURE "${text}" text @ONLY)
endif()
string(FIND "${text}" ")QUORVEX_EMBEDDED\"" clash)
if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${INPUT} contains the raw-string delimiter used to embed it")
endif()
set(header "// Generated from ${INPUT} when the program is built; edit that file instead.\n")
string(APPEND header "#pragma once\n\nnamespace ${NAMESPACE} {\n\n")
string(APPEND header "inline constexpr char ${SYMBOL}[] = R\"QUORVEX_EMBEDDED(${text})QUORVEX_EMBEDDED\";\n")
string(APPEND header "\n}  // namespace ${NAMESPACE}\n")
file(WRITE "${OUTPUT}.tmp" "${header}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
