"""pip install ./python gives a package that works away from the source tree."""
import os
import shutil
import subprocess
import sys

import pytest

from conftest import ROOT


def test_pip_install_into_a_virtual_environment(tmp_path):
    pytest.importorskip("ensurepip")
    src = tmp_path / "src"
    shutil.copytree(ROOT / "python", src, ignore=shutil.ignore_patterns("tests", "build", "*.egg-info",
                                                                         "__pycache__"))
    env_dir = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(env_dir)], check=True)
    py = env_dir / "bin" / "python"
    subprocess.run([str(py), "-m", "pip", "install", "--no-index", "-q", str(src)], check=True, cwd=tmp_path)
    env = dict(os.environ)
    env.pop("PYTHONPATH", None)
    env["TOLVANE_LIBRARY"] = str(__import__("tolvane").library_path)
    probe = ("import tolvane; p = tolvane.Page(8, 8); "
             "print(tolvane.__file__, p.render(1).shape, tolvane.api.TVN_GetPageWidth())")
    out = subprocess.run([str(py), "-c", probe], check=True, cwd=tmp_path, env=env, capture_output=True,
                         text=True).stdout
    assert str(env_dir) in out and "(8, 8, 3) 8" in out
