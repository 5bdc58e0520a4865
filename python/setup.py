"""Builds the extensions with CMake from the clone this directory is in, for
the interpreter that runs pip (Debian's pybind11-dev and python3-dev)."""

import os
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = Path(__file__).resolve().parent.parent
NAMES = ("_paint", "_panel_sim", "_panel_linux")


class CMakeBuild(build_ext):
    def run(self) -> None:
        build = Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("JOBS", str(min(4, os.cpu_count() or 1)))
        subprocess.run(
            ["cmake", "-S", str(SOURCE), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
             "-DLCDKIT_BUILD_PYTHON=ON", "-DLCDKIT_BUILD_TESTS=OFF",
             f"-DPython3_EXECUTABLE={sys.executable}"],
            check=True,
        )
        subprocess.run(
            ["cmake", "--build", str(build), "-j", jobs, "--target",
             "lcdkit_py_paint", "lcdkit_py_panel_sim", "lcdkit_py_panel_linux"],
            check=True,
        )
        for ext in self.extensions:
            name = ext.name.rsplit(".", 1)[1]
            built = next((build / "python" / "lcdkit").glob(f"{name}.*.so"))
            target = Path(self.get_ext_fullpath(ext.name))
            target.parent.mkdir(parents=True, exist_ok=True)
            self.copy_file(str(built), str(target))


setup(
    ext_modules=[Extension(f"lcdkit.{name}", sources=[]) for name in NAMES],
    cmdclass={"build_ext": CMakeBuild},
)
