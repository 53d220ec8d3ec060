"""pyproject.toml's build step: CMake builds the extension kaldrix._kaldrix from the
library's sources and the binding (KALDRIX_PYTHON_ONLY: nothing else), and setuptools puts
it into the wheel beside the package's Python files."""

import os
import pathlib
import platform
import re
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent
# setuptools' own build and metadata directories, away from the presets' build/PRESET (the
# pip test of the linux-x64 preset keeps its own).
WORK = pathlib.Path(os.environ.get("KALDRIX_SETUPTOOLS_BUILD", ROOT / "build" / "setuptools"))


def library_version():
    header = (ROOT / "include" / "kaldrix.h").read_text()
    return ".".join(re.search(rf"^#define KALDRIX_VERSION_{part} (\d+)$", header, re.M).group(1)
                    for part in ("MAJOR", "MINOR", "PATCH"))


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        if sys.platform != "linux" or platform.machine() not in ("x86_64", "AMD64"):
            sys.exit("kaldrix's Python package is built on x86-64 Linux only")
        cmake = shutil.which("cmake")
        if cmake is None:
            sys.exit("building kaldrix needs CMake (scripts/install-deps installs it)")
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        configure = [
            cmake, "-S", str(ROOT), "-B", str(build),
            "--toolchain", str(ROOT / "cmake" / "toolchain-linux-x86_64.cmake"),
            "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
            "-DKALDRIX_PYTHON_ONLY=ON",
            # The interpreter running this build: the extension is for it.
            f"-DKALDRIX_PYTHON_EXECUTABLE={sys.executable}",
        ]
        if shutil.which("ninja") and not (build / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        subprocess.run([cmake, "--build", str(build), "--target", "kaldrix_python"], check=True)
        built = build / "python" / "kaldrix" / ("_kaldrix" + sysconfig.get_config_var("EXT_SUFFIX"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)
        strip = shutil.which("strip")
        if strip:
            subprocess.run([strip, "--strip-debug", str(target)], check=True)


WORK.mkdir(parents=True, exist_ok=True)
setup(
    version=library_version(),
    package_dir={"": "python"},
    packages=["kaldrix"],
    package_data={"kaldrix": ["py.typed", "__init__.pyi"]},
    ext_modules=[Extension("kaldrix._kaldrix", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": os.path.relpath(WORK, ROOT)},
             "egg_info": {"egg_base": os.path.relpath(WORK, ROOT)}},
)
