# The hardening a distribution asks of its binaries, for every optimized build (Release,
# RelWithDebInfo, MinSizeRel): position-independent executables, checked string and memory
# functions, a stack protector, and a read-only relocation table bound at start. Debug builds
# (and with them the sanitizer builds) and builds without a type are compiled without
# optimization, where _FORTIFY_SOURCE cannot check and warns.
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

set(vantrel_optimized "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
add_compile_options("$<${vantrel_optimized}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
                    "$<${vantrel_optimized}:-fstack-protector-strong>")
add_link_options("$<${vantrel_optimized}:LINKER:-z,relro,-z,now>")
