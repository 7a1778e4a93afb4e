"""Builds the Python package with the shared library inside it: CMake builds librastelle
alone (no program, no tests), and the copy goes beside the package's modules, where the
package looks for it first. The wheel is for this platform, not pure Python."""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

try:
    from setuptools.command.bdist_wheel import bdist_wheel
except ImportError:  # setuptools before 70.1: the wheel package's command
    try:
        from wheel.bdist_wheel import bdist_wheel
    except ImportError:
        sys.exit("setup.py: building rastelle needs the Python package wheel with this setuptools "
                 "(on Debian: apt-get install python3-wheel, and a venv made with --system-site-packages)")

ROOT = Path(__file__).resolve().parent
# Setuptools' own folders, apart from CMake's usual build/.
BUILD_BASE = "build-python"


def library_version() -> str:
    """The version the C header declares, so that there is one copy of it."""
    header = (ROOT / "include" / "rastelle.h").read_text(encoding="utf-8")
    parts = []
    for part in ("MAJOR", "MINOR", "PATCH"):
        found = re.search(r"^#define RASTELLE_VERSION_%s (\d+)$" % part, header, re.MULTILINE)
        if not found:
            sys.exit("setup.py: include/rastelle.h has no RASTELLE_VERSION_%s" % part)
        parts.append(found.group(1))
    return ".".join(parts)


# (the file CMake makes, the name the package loads it by) on each system.
if sys.platform == "win32":
    LIBRARY_FILES = ("rastelle.dll", "rastelle.dll")
elif sys.platform == "darwin":
    LIBRARY_FILES = ("librastelle.0.dylib", "librastelle.0.dylib")
else:
    LIBRARY_FILES = ("librastelle.so.0", "librastelle.so.0")


class BuildWithLibrary(build_py):
    """build_py, then the shared library built by CMake and copied into the package."""

    def run(self):
        super().run()
        cmake_dir = Path(self.get_finalized_command("build").build_temp) / "cmake"
        configure = ["cmake", "-S", str(ROOT), "-B", str(cmake_dir), "-DCMAKE_BUILD_TYPE=Release",
                     "-DRASTELLE_SHARED=ON", "-DBUILD_TESTING=OFF", "-DRASTELLE_PNG=OFF"]
        build = ["cmake", "--build", str(cmake_dir), "--config", "Release", "--target", "rastelle_shared"]
        # Two jobs unless the caller chose (CMAKE_BUILD_PARALLEL_LEVEL).
        if "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
            build += ["-j2"]
        for command in (configure, build):
            self.announce(" ".join(command), level=2)
            subprocess.run(command, check=True)
        made, name = LIBRARY_FILES
        found = [p for p in (cmake_dir / made, cmake_dir / "Release" / made) if p.exists()]
        if not found:
            sys.exit("setup.py: CMake made no %s in %s" % (made, cmake_dir))
        # An editable install reads the package from python/: the library goes there.
        target = ROOT / "python" / "rastelle" if self.editable_mode else Path(self.build_lib) / "rastelle"
        target.mkdir(parents=True, exist_ok=True)
        # The file itself, not the link to it: a wheel holds no links.
        shutil.copyfile(found[0].resolve(), target / name)
        self.library = str(target / name)

    def get_outputs(self, include_bytecode=True):
        outputs = super().get_outputs(include_bytecode)
        return outputs + [str(Path(self.build_lib) / "rastelle" / LIBRARY_FILES[1])]


class PlatformWheel(bdist_wheel):
    """A wheel for this system and processor, for any Python 3: the package is ctypes over
    the library, with no extension module tied to one Python."""

    def finalize_options(self):
        super().finalize_options()
        self.root_is_pure = False

    def get_tag(self):
        _, _, platform = super().get_tag()
        return "py3", "none", platform


class WithLibrary(Distribution):
    def has_ext_modules(self):
        # Installs into the platform's folder (platlib), as a binary should.
        return True


os.makedirs(ROOT / BUILD_BASE, exist_ok=True)
setup(
    version=library_version(),
    distclass=WithLibrary,
    cmdclass={"build_py": BuildWithLibrary, "bdist_wheel": PlatformWheel},
    options={"build": {"build_base": BUILD_BASE}, "egg_info": {"egg_base": BUILD_BASE}},
)
