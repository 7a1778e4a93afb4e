# The Python package in python/rastelle: installed with RASTELLE_PYTHON (the shared library
# beside it), and its tests run under CTest with the interpreter that has pytest, Pillow and
# NumPy (Debian's /usr/bin/python3: another python3 first on the PATH may lack them).
option(RASTELLE_PYTHON "Install the Python package rastelle, with the shared library beside it" OFF)
set(RASTELLE_PYTHON_EXECUTABLE /usr/bin/python3 CACHE FILEPATH
    "The Python interpreter of the Python tests, and whose site folder RASTELLE_PYTHON installs into")

# The Python tests need a library this system can load into that interpreter: none when
# cross-compiling, and none from a sanitizer build (its runtime would have to come first).
set(rastelle_python_tests OFF)
if((NOT DEFINED BUILD_TESTING OR BUILD_TESTING) AND NOT CMAKE_CROSSCOMPILING AND NOT RASTELLE_SANITIZE
   AND NOT RASTELLE_TSAN AND NOT RASTELLE_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
   AND EXISTS "${RASTELLE_PYTHON_EXECUTABLE}")
  execute_process(COMMAND "${RASTELLE_PYTHON_EXECUTABLE}" -c "import pytest, PIL, numpy"
                  RESULT_VARIABLE python_modules OUTPUT_QUIET ERROR_QUIET)
  if(python_modules EQUAL 0)
    set(rastelle_python_tests ON)
  else()
    message(STATUS "Python tests skipped: ${RASTELLE_PYTHON_EXECUTABLE} lacks pytest, PIL or numpy "
                   "(apt-get install python3-pytest python3-pil python3-numpy)")
  endif()
elseif(NOT CMAKE_CROSSCOMPILING AND NOT EXISTS "${RASTELLE_PYTHON_EXECUTABLE}")
  message(STATUS "Python tests skipped: no ${RASTELLE_PYTHON_EXECUTABLE}")
endif()

# Whether the shared library is built at all: for itself, for the package, or for the tests.
if(RASTELLE_SHARED OR RASTELLE_PYTHON OR rastelle_python_tests)
  set(rastelle_build_shared ON)
else()
  set(rastelle_build_shared OFF)
endif()

# The objects the shared library is linked from, into `out`: the library's own with
# RASTELLE_SHARED (position-independent already), else a position-independent copy built for
# the Python package or its tests alone, since position-independent code would slow the
# statically linked program down (by 5 to 10 % on a 4096 x 4096 true colour picture).
function(rastelle_shared_objects out)
  if(RASTELLE_SHARED)
    set(${out} rastelle_objects PARENT_SCOPE)
    return()
  endif()
  get_target_property(sources rastelle_objects SOURCES)
  add_library(rastelle_objects_pic OBJECT ${sources})
  foreach(property INCLUDE_DIRECTORIES COMPILE_OPTIONS COMPILE_DEFINITIONS CXX_VISIBILITY_PRESET
                   VISIBILITY_INLINES_HIDDEN)
    get_target_property(value rastelle_objects ${property})
    if(value)
      set_target_properties(rastelle_objects_pic PROPERTIES ${property} "${value}")
    endif()
  endforeach()
  set_target_properties(rastelle_objects_pic PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(WIN32)
    target_compile_definitions(rastelle_objects_pic PRIVATE RASTELLE_SHARED_BUILD)
  endif()
  set(${out} rastelle_objects_pic PARENT_SCOPE)
endfunction()

# Called once the shared library is a target.
function(rastelle_install_python)
  if(RASTELLE_PYTHON)
    # Relative to the prefix, so that the .deb (prefix /usr) and cmake --install (/usr/local)
    # both land on the interpreter's path: Debian's Python reads its system's packages from
    # /usr/lib/python3/dist-packages, for every Python 3, and local ones from
    # lib/python3.X/dist-packages under /usr/local; other systems read lib/python3.X/site-packages.
    execute_process(COMMAND "${RASTELLE_PYTHON_EXECUTABLE}" -c
                    "import sys, sysconfig; print('%d.%d;%s' % (sys.version_info[0], sys.version_info[1], 'dist-packages' if 'dist-packages' in sysconfig.get_path('purelib') else 'site-packages'))"
                    OUTPUT_VARIABLE python_facts OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE python_found)
    if(NOT python_found EQUAL 0)
      message(FATAL_ERROR "RASTELLE_PYTHON: ${RASTELLE_PYTHON_EXECUTABLE} does not run; set RASTELLE_PYTHON_EXECUTABLE")
    endif()
    list(GET python_facts 0 python_version)
    list(GET python_facts 1 python_site)
    set(RASTELLE_PYTHON_DIR "" CACHE STRING
        "Where the Python package goes, relative to the prefix (empty: where the interpreter looks)")
    if(RASTELLE_PYTHON_DIR)
      set(python_dir "${RASTELLE_PYTHON_DIR}")
    elseif(python_site STREQUAL "dist-packages")
      # Debian's folder depends on the prefix, known only as the install runs (cpack's .deb
      # installs to /usr, cmake --install to /usr/local or --prefix).
      install(CODE "if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
                      set(rastelle_python_dir lib/python3/dist-packages)
                    else()
                      set(rastelle_python_dir lib/python${python_version}/dist-packages)
                    endif()")
      set(python_dir "\${rastelle_python_dir}")
    else()
      set(python_dir "lib/python${python_version}/site-packages")
    endif()
    install(DIRECTORY python/rastelle DESTINATION ${python_dir}
            FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)
    # As a target, so that packages strip it; the versioned file and its soname link.
    install(TARGETS rastelle_shared LIBRARY DESTINATION ${python_dir}/rastelle NAMELINK_SKIP
            RUNTIME DESTINATION ${python_dir}/rastelle)
  endif()
endfunction()

# Called in the tests' part, once the program and make_corpus are targets.
function(rastelle_add_python_tests)
  if(NOT rastelle_python_tests)
    return()
  endif()
  add_test(NAME python COMMAND "${RASTELLE_PYTHON_EXECUTABLE}" -m pytest -q -p no:cacheprovider
                               "${CMAKE_SOURCE_DIR}/python/tests")
  set_tests_properties(python PROPERTIES TIMEOUT 600 ENVIRONMENT
    "RASTELLE_LIBRARY=$<TARGET_FILE:rastelle_shared>;RASTELLE_PROGRAM=$<TARGET_FILE:rastelle>;RASTELLE_MAKE_CORPUS=$<TARGET_FILE:make_corpus>;PYTHONDONTWRITEBYTECODE=1")
endfunction()

# In the .deb the package goes inside the main package: the module is a few small files, and
# the library beside it is the one the package already has.
if(RASTELLE_PYTHON)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-pil")
endif()
