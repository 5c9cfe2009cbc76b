# Steps the package tests share.

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/zk_run.cmake)

# install_tree(build_dir prefix): a fresh install of a build into prefix.
function(install_tree build_dir prefix)
  file(REMOVE_RECURSE ${prefix})
  zk_run(${CMAKE_COMMAND} --install ${build_dir} --prefix ${prefix})
endfunction()

# windows_path(out path): the path as Wine's Z: drive shows it.
function(windows_path out path)
  string(REPLACE "/" "\\" path "${path}")
  set(${out} "Z:${path}" PARENT_SCOPE)
endfunction()

# only(out pattern what): the one file that matches pattern.
function(only out pattern what)
  file(GLOB found ${pattern})
  list(LENGTH found count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${count} ${what} files: ${found}")
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
