# Embeds the compiled Record 35 schema texts (rec35/schemas/<subtype>.avsc)
# into a generated source of the library, byte for byte (CRLF kept), each
# followed by its terminating zero byte. Adding or editing a schema file
# regenerates the source at the next build.
file(GLOB REC35_SCHEMA_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/rec35/schemas/*.avsc)
list(SORT REC35_SCHEMA_FILES)
set(REC35_SCHEMA_ARRAYS "")
set(REC35_SCHEMA_ENTRIES "")
foreach(schema ${REC35_SCHEMA_FILES})
  get_filename_component(subtype ${schema} NAME_WE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${schema})
  file(READ ${schema} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR length "${hex_length} / 2 + 1")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND REC35_SCHEMA_ARRAYS "const unsigned char schema_${subtype}[] = {${bytes}0x00};\n")
  string(APPEND REC35_SCHEMA_ENTRIES "    {${subtype}, reinterpret_cast<const char *>(schema_${subtype}), ${length}},\n")
endforeach()
set(REC35_SCHEMA_SOURCE ${CMAKE_BINARY_DIR}/generated/rec35_schemas.cpp)
file(CONFIGURE OUTPUT ${REC35_SCHEMA_SOURCE} CONTENT "// Generated from rec35/schemas/*.avsc by rec35/schemas.cmake; do not edit.
#include \"rec35/subrecord_desc.h\"

namespace {
@REC35_SCHEMA_ARRAYS@
struct Entry {
    std::uint32_t subtype;
    const char *text;
    std::uint32_t length;
};
const Entry entries[] = {
@REC35_SCHEMA_ENTRIES@};
} // namespace

const char *rec35_schema_text(std::uint32_t subtype, std::uint32_t *length)
{
    for (const Entry &e : entries)
        if (e.subtype == subtype) {
            *length = e.length;
            return e.text;
        }
    *length = 0;
    return nullptr;
}
" @ONLY)
list(APPEND K01_SOURCES ${REC35_SCHEMA_SOURCE})
