"""Builds glyphstat._glyphstat with CMake, from the glyphstat source tree around this
directory (the library and the module's target, python/CMakeLists.txt), for pip:

    python3 -m venv --system-site-packages .venv && .venv/bin/pip install --no-build-isolation ./python

It needs cmake, g++, python3-dev, pybind11-dev and libutf8proc-dev (bash scripts/deps.sh
pybind11-dev python3-dev installs them). GLYPHSTAT_JOBS sets the parallel build jobs
(4 unless given).
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

here = Path(__file__).resolve().parent
top = here.parent


def version():
    found = re.search(r"project\(glyphstat VERSION ([0-9.]+)", (top / "CMakeLists.txt").read_text())
    if not found:
        raise RuntimeError(f"no project version in {top / 'CMakeLists.txt'}")
    return found.group(1)


class cmakebuild(build_ext):
    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("GLYPHSTAT_JOBS", "4")
        subprocess.run(["cmake", "-S", str(top), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DGLYPHSTAT_TESTS=OFF", "-DGLYPHSTAT_PYTHON=ON", f"-DPython3_EXECUTABLE={sys.executable}"],
                       check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "_glyphstat", "-j", jobs], check=True)
        built = sorted((build / "python" / "glyphstat").glob("_glyphstat*.so"))
        if not built:
            raise RuntimeError("cmake built no _glyphstat module (are python3-dev and pybind11-dev installed?)")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(version=version(), ext_modules=[Extension("glyphstat._glyphstat", sources=[])],
      cmdclass={"build_ext": cmakebuild})
