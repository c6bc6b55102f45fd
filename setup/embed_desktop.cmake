# cmake -DOUT=file.cpp -DPROGRAMS="name=folder;..." -DSIZES="16;32;..." [-DTYPES_<name>=file.xml]
#   -P embed_desktop.cmake
# Writes SuiteDesktopPrograms(): each program's desktop entry (<folder>/<name>.desktop), its icon
# (<folder>/icons/<name>.svg and <name>-<size>.png) placed in the hicolor theme, and the
# declaration of its file type, as the installer hands them to the program group service. The
# same files and places as the standard install.
set(defs "")
set(programs "")
set(n 0)
function(embed path var)
  file(READ ${path} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  set(${var} "${bytes}" PARENT_SCOPE)
endfunction()
foreach(pair IN LISTS PROGRAMS)
  string(REPLACE "=" ";" parts ${pair})
  list(GET parts 0 name)
  list(GET parts 1 dir)
  set(files "${dir}/icons/${name}.svg=icons/hicolor/scalable/apps/${name}.svg")
  foreach(size IN LISTS SIZES)
    list(APPEND files "${dir}/icons/${name}-${size}.png=icons/hicolor/${size}x${size}/apps/${name}.png")
  endforeach()
  if(TYPES_${name})
    get_filename_component(types ${TYPES_${name}} NAME)
    list(APPEND files "${TYPES_${name}}=mime/packages/${types}")
  endif()
  embed(${dir}/${name}.desktop bytes)
  string(APPEND defs "const unsigned char f${n}[] = {${bytes}};\n")
  string(APPEND programs "    out.push_back({\"${name}\", Text(f${n}, sizeof f${n}), {\n")
  math(EXPR n "${n} + 1")
  foreach(f IN LISTS files)
    string(REPLACE "=" ";" parts ${f})
    list(GET parts 0 src)
    list(GET parts 1 rel)
    embed(${src} bytes)
    string(APPEND defs "const unsigned char f${n}[] = {${bytes}};\n")
    string(APPEND programs "        {\"${rel}\", Text(f${n}, sizeof f${n})},\n")
    math(EXPR n "${n} + 1")
  endforeach()
  string(APPEND programs "    }});\n")
endforeach()
file(WRITE ${OUT}.tmp "// Made by setup/embed_desktop.cmake.
#include \"setup/suite_desktop.h\"

namespace setup {
namespace {

${defs}
std::string Text(const unsigned char* bytes, size_t size) {
    return std::string(reinterpret_cast<const char*>(bytes), size);
}

} // namespace

std::vector<platform::DesktopProgram> SuiteDesktopPrograms() {
    std::vector<platform::DesktopProgram> out;
${programs}    return out;
}

} // namespace setup
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
