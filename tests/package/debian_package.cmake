# Builds the Debian package of the build (cpack -G DEB), checks what it holds and depends on, unpacks it
# into a scratch root and runs the tool and the Python module from there alone: they must find the host
# library, the runtime and the compute libraries inside the unpacked tree, as they do under /usr.
# Arguments: -DBUILD=<build folder> -DPHOTO=<an image> -DPYTHON=<interpreter> -DWORK=<scratch folder>.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/run)
set(RUN_DIRECTORY ${WORK}/run)
include(${CMAKE_CURRENT_LIST_DIR}/../support/run_step.cmake)

run(cpack -G DEB --config ${BUILD}/CPackConfig.cmake -B ${WORK}/package)
file(GLOB packages ${WORK}/package/rsimage_*.deb)
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made ${count} packages, not one: ${packages}")
endif()

run(dpkg-deb -c ${packages})
set(contents "${output}")
foreach(file
    ./usr/bin/rsimage
    ./usr/lib/libRSSupport.so
    ./usr/lib/librsimage_host.so.0
    ./usr/lib/rsimage/libcrossfade.so ./usr/lib/rsimage/libcubeflatten.so ./usr/lib/rsimage/libcubegrade.so
    ./usr/lib/rsimage/libdctcoder.so ./usr/lib/rsimage/libstacksmooth.so
    ./usr/include/rs/runtime.h ./usr/include/rsimage/rsimage.h ./usr/include/rsimage/tiled_cube.h
    ./usr/lib/cmake/rsimage/rsimageConfig.cmake ./usr/lib/cmake/rsimage/rsimageTargets.cmake
    ./usr/lib/python3/dist-packages/rsimage/__init__.py ./usr/lib/python3/dist-packages/rsimage/__init__.pyi
    ./usr/lib/python3/dist-packages/rsimage/py.typed ./usr/lib/python3/dist-packages/rsimage/_rsimage.cpython-
    ./usr/share/man/man1/rsimage.1 ./usr/share/bash-completion/completions/rsimage)
  string(FIND "${contents}" " ${file}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the package holds no ${file}; it holds:\n${contents}")
  endif()
endforeach()

run(dpkg-deb -f ${packages} Package Depends)
foreach(dependency "Package: rsimage" python3 python3-numpy "libc6 (" "libstdc++6 (" "libpng16-16 (" "libjpeg62-turbo (")
  string(FIND "${output}" "${dependency}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the package's control fields name no ${dependency}:\n${output}")
  endif()
endforeach()

set(root ${WORK}/root)
run(dpkg-deb -x ${packages} ${root})
set(clean ${CMAKE_COMMAND} -E env --unset=RSIMAGE_SCRIPT_DIR --unset=LD_LIBRARY_PATH --unset=PYTHONPATH)
run(${clean} ${root}/usr/bin/rsimage --version)
if(NOT output MATCHES "^rsimage [0-9]")
  message(FATAL_ERROR "the unpacked rsimage --version said:\n${output}")
endif()
run(${clean} ${root}/usr/bin/rsimage encode ${PHOTO} photo.jpg --quality 70 --strip)

# The module encodes the same file, and the libraries it links lie in the unpacked tree (the compute
# libraries are loaded as private instances, which the process's map of files does not name).
file(WRITE ${WORK}/run/check.py [=[
import sys
import rsimage

root = sys.argv[1]
assert rsimage.__file__.startswith(root), rsimage.__file__
pixels = rsimage.read(sys.argv[2]).pixels
data = rsimage.encode_jpeg(rsimage.blur(pixels, radius=0), quality=70)
assert data == open("photo.jpg", "rb").read(), "the module's JPEG differs from the tool's"
loaded = {line.split()[-1] for line in open("/proc/self/maps") if "rsimage" in line or "RSSupport" in line}
names = ("libRSSupport", "librsimage_host", "_rsimage")
for name in names:
    found = [path for path in loaded if name in path]
    assert found and all(path.startswith(root) for path in found), (name, sorted(loaded))
print("ok")
]=])
run(${clean} PYTHONPATH=${root}/usr/lib/python3/dist-packages ${PYTHON} check.py ${root} ${PHOTO})
if(NOT output STREQUAL "ok\n")
  message(FATAL_ERROR "the unpacked module said:\n${output}\n${errors}")
endif()
file(REMOVE_RECURSE ${WORK})
