# Configures, builds and runs one consumer project of the library (cmake -P). With
# INSTALL_FROM, the build tree INSTALL_FROM is first installed into PREFIX, where the consumer
# finds the package. The consumer is built with the compiler, generator, build type and flags
# of the library's build.
#
#   -DCONSUMER=<project folder> -DWORK=<scratch folder> [-DINSTALL_FROM=<build> -DPREFIX=<dir>]
#   -DSOURCE=<library source> -DGENERATOR=... -DCXX=... -DBUILD_TYPE=... -DCXX_FLAGS=... -DJOBS=n
cmake_minimum_required(VERSION 3.22)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK}")
set(build "${WORK}/build")
if(INSTALL_FROM)
  run("${CMAKE_COMMAND}" --install "${INSTALL_FROM}" --prefix "${PREFIX}")
endif()
run("${CMAKE_COMMAND}" -S "${CONSUMER}" -B "${build}" -G "${GENERATOR}" "-DCMAKE_CXX_COMPILER=${CXX}"
  "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}"
  "-DCMAKE_PREFIX_PATH=${PREFIX}" "-DTORVALE_SOURCE_DIR=${SOURCE}")
run("${CMAKE_COMMAND}" --build "${build}" -j "${JOBS}")
run("${build}/consumer")
