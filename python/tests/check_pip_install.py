#!/usr/bin/python3
"""The README's install, for real: a virtual environment that sees Debian's packages, pip
building the package from the checkout with no network and no build isolation, then the
package tests run against the installed copy (its stubs and pickling among them).

    check_pip_install.py SOURCE_DIR WORK_DIR
"""

import os
import pathlib
import shutil
import subprocess
import sys


def main():
    source, work = (pathlib.Path(a).resolve() for a in sys.argv[1:3])
    work.mkdir(parents=True, exist_ok=True)
    venv = work / "venv"
    shutil.rmtree(venv, ignore_errors=True)
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)],
                   check=True)
    env = dict(os.environ)
    env.pop("PYTHONPATH", None)
    # setup.py's build directories here rather than in the checkout's build/setuptools.
    env["KALDRIX_SETUPTOOLS_BUILD"] = str(work / "setuptools")
    env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "4")
    python = venv / "bin" / "python"
    subprocess.run([str(python), "-m", "pip", "install", "--no-build-isolation", "--no-index",
                    "--no-cache-dir", "--quiet", str(source)], check=True, env=env, cwd=work)
    where = subprocess.run([str(python), "-c", "import kaldrix; print(kaldrix._kaldrix.__file__)"],
                           check=True, env=env, cwd=work, capture_output=True, text=True)
    assert where.stdout.startswith(str(venv)), where.stdout
    tests = source / "python" / "tests"
    subprocess.run([str(python), "-m", "pytest", "-q", "-p", "no:cacheprovider",
                    str(tests / "test_resize.py"), str(tests / "test_errors.py"),
                    str(tests / "test_pickle.py"), str(tests / "test_signatures.py"),
                    str(tests / "test_uint16.py")],
                   check=True, env=env, cwd=work)


if __name__ == "__main__":
    main()
