# Builds the sample content's description into the tools library: every file
# under BASE becomes an entry {name relative to BASE, text} of a C++ table
# written to OUT. Run by the build (cmake -P) whenever a file changes.
file(GLOB_RECURSE files RELATIVE ${BASE} ${BASE}/*)
list(SORT files)
set(body "// Made by tools/EmbedTexts.cmake from tools/sample; do not edit.\n")
string(APPEND body "#include \"tools/SampleTexts.h\"\n\nconst SSampleText g_SampleTexts[] = {\n")
set(count 0)
foreach(name ${files})
  file(READ ${BASE}/${name} content)
  string(FIND "${content}" ")sample_text\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${name} holds the text's end marker")
  endif()
  string(APPEND body "    {\"${name}\", R\"sample_text(${content})sample_text\"},\n")
  math(EXPR count "${count} + 1")
endforeach()
string(APPEND body "};\nconst size_t g_SampleTextCount = ${count};\n")
file(WRITE ${OUT} "${body}")
