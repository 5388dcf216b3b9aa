# Writes OUT, a C++ source holding the files of ENTRIES (type,name,file
# triples joined by commas, files relative to DIR) as the resource table.
string(REPLACE "," ";" ENTRIES "${ENTRIES}")
set(body "")
set(table "")
set(index 0)
list(LENGTH ENTRIES count)
while(index LESS count)
  list(GET ENTRIES ${index} type)
  math(EXPR i "${index} + 1")
  list(GET ENTRIES ${i} name)
  math(EXPR i "${index} + 2")
  list(GET ENTRIES ${i} file)
  file(READ "${DIR}/${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Lines of 16 bytes keep the source readable for compilers and editors.
  string(REPEAT "0x[0-9a-f][0-9a-f]," 16 row)
  string(REGEX REPLACE "(${row})" "\\1\n    " bytes "${bytes}")
  math(EXPR n "${index} / 3")
  string(APPEND body "const unsigned char kData${n}[${size}] = {\n    ${bytes}};\n")
  string(APPEND table "    {${type}, \"${name}\", kData${n}, ${size}},\n")
  math(EXPR index "${index} + 3")
endwhile()
file(WRITE "${OUT}.tmp"
"// Generated from the files in resources/ by embed.cmake; do not edit.
#include \"resources/resources.h\"

namespace vistamorph::resources {
namespace {

${body}
}  // namespace

const ResourceEntry kResourceTable[] = {
${table}};
const size_t kResourceCount = sizeof kResourceTable / sizeof kResourceTable[0];

}  // namespace vistamorph::resources
")
# Only a changed table touches the source, so nothing rebuilds needlessly.
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
