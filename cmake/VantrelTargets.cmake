# vantrel_library(<folder> SOURCES ... [PUBLIC deps...] [PRIVATE deps...]): the library
# vantrel_<folder> of src/<folder> (of the calling directory: headless_print is src/headless/print).
# Its public headers are include/<folder>/*.h there, included as "<folder>/Header.h"; a folder
# sees only the headers of the targets it links, so an include across a layer that is not
# allowed fails the build.
function(vantrel_library folder)
    cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
    set(target vantrel_${folder})
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/include/${folder}/*.h)
    add_library(${target} STATIC ${ARG_SOURCES} ${headers})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
    vantrel_warnings(${target})
endfunction()
