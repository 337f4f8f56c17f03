# Small helpers shared by the folders' CMakeLists.

# zq_glob(VAR dir...): the .cpp files directly inside the given folders.
function(zq_glob var)
  set(all)
  foreach(d ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.c)
    list(APPEND all ${found})
  endforeach()
  list(SORT all)
  set(${var} ${all} PARENT_SCOPE)
endfunction()

# Libraries that every test, fuzz target and benchmark may link: whatever of them exists.
function(zq_project_libraries var)
  set(libs)
  foreach(t viewer_lib imageview imaging platform converter_lib)
    if(TARGET ${t})
      list(APPEND libs ${t})
    endif()
  endforeach()
  set(${var} ${libs} PARENT_SCOPE)
endfunction()
