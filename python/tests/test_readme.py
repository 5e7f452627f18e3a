# The README's Python examples run as printed, in order, in a scratch folder with the bundled photo and cube.
import pathlib
import re
import shutil

from conftest import DATA

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


def test_readme_examples_run(tmp_path, monkeypatch):
    text = README.read_text()
    section = text[text.index("\n## Python\n"):]
    section = section[:section.index("\n## ", 1)]
    blocks = re.findall(r"^```python\n(.*?)^```", section, re.S | re.M)
    assert blocks, "README.md: no Python examples under 'Python'"
    for name in ["chelsea.png", "warm.cube"]:
        shutil.copy(DATA / name, tmp_path / name)
    monkeypatch.chdir(tmp_path)
    scope = {}
    for block in blocks:
        exec(compile(block, str(README), "exec"), scope)
    for name in ["soft.jpg", "soft.png", "graded.png", "soft-pil.png"]:
        assert (tmp_path / name).stat().st_size > 0, name
