# The compiler cache (ccache) serves a build of this tree from any folder, so that a fresh clone reuses what an
# earlier clone compiled: paths under the source root enter its key relative to that root, and the objects name
# their files relative to it as well (debug information, __FILE__), so a cached object is the same whichever clone
# compiled it. The setting travels with each compiler call rather than with the user's environment.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} ${CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
endif()
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)

# Programs and shared objects are linked by lld (installed for the game module's link), which takes a fraction of the
# time of the default linker for the same output.
find_program(QVC_LLD ld.lld)
if(QVC_LLD)
    add_link_options(-fuse-ld=lld)
endif()
