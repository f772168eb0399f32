"""Builds the hicap Python module and the hicap program with CMake for the
interpreter that runs pip, so that

    python3 -m venv --system-site-packages env && . env/bin/activate
    pip install --no-build-isolation .

gives `import hicap` and the `hicap` command in the environment's bin. The
CMake build happens in a temporary directory; nothing is written into the
source tree but setuptools' own metadata.
"""

import atexit
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.install import install

SOURCE = Path(__file__).resolve().parent


def project_version():
    text = (SOURCE / "CMakeLists.txt").read_text()
    return re.search(r"project\(hicap VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    """Configures and builds the whole project once, then takes the module and
    the program from the CMake build."""

    def build_extension(self, ext):
        work = Path(tempfile.mkdtemp(prefix="hicap-pip-"))
        try:
            jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 2))
            subprocess.run(
                ["cmake", "-S", str(SOURCE), "-B", str(work), "-DCMAKE_BUILD_TYPE=Release",
                 "-DHICAP_TESTS=OFF", "-DHICAP_BENCH=OFF", "-DHICAP_PYTHON=ON",
                 f"-DPython3_EXECUTABLE={sys.executable}"],
                check=True)
            subprocess.run(["cmake", "--build", str(work), "-j", jobs,
                            "--target", "hicap", "hicap_python"], check=True)
            module = next((work / "python" / "hicap").glob("_core*.so"))
            target = Path(self.get_ext_fullpath(ext.name))
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(module, target)
            # The program goes beside the package in the build and from there to
            # the environment's bin (see InstallWithProgram).
            program = Path(self.build_lib) / "hicap-program"
            shutil.copy2(work / "hicap", program)
        finally:
            shutil.rmtree(work, ignore_errors=True)


class InstallWithProgram(install):
    """Installs the program hicap into the scheme's scripts directory (the
    environment's bin)."""

    def run(self):
        super().run()
        program = Path(self.build_lib) / "hicap-program"
        target = Path(self.install_scripts) / "hicap"
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(program, target)
        os.chmod(target, 0o755)
        # The copy in the library directory is not part of the package.
        leftover = Path(self.install_lib) / "hicap-program"
        if leftover.exists():
            leftover.unlink()
        self.outputs_program = [str(target)]

    def get_outputs(self):
        return super().get_outputs() + getattr(self, "outputs_program", [])


# setuptools' own build and metadata folders go to a temporary folder, not into
# the checkout (where build/ may be the user's CMake build).
SCRATCH = tempfile.mkdtemp(prefix="hicap-setuptools-")
atexit.register(shutil.rmtree, SCRATCH, ignore_errors=True)

setup(
    version=project_version(),
    options={"build": {"build_base": os.path.join(SCRATCH, "build")},
             "egg_info": {"egg_base": SCRATCH}},
    ext_modules=[Extension("hicap._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild, "install": InstallWithProgram},
)
