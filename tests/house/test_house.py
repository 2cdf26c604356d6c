#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""tools/house.py on small made-up trees: what it must pass and what it must catch."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

HOUSE = pathlib.Path(__file__).resolve().parents[2] / "tools" / "house.py"

# A small clean house: every arrow runs down, protect/ (with a subfolder) has no cycle.
CLEAN = {
    "fileio/Names.h": "",
    "fileio/Names.cpp": '#include "fileio/Names.h"\n',
    "cipher/Scripts.h": "",
    "cipher/Scripts.cpp": '#include "cipher/Scripts.h"\n#include <QJSEngine>\n',
    "protect/Batch.h": '#include "protect/formats/Format.h"\n',
    "protect/Batch.cpp": '#include "protect/Batch.h"\n#include "PageStep.h"\n#include "cipher/Scripts.h"\n',
    "protect/PageStep.h": '#include "protect/formats/Format.h"\n',
    "protect/PageStep.cpp": '#include "protect/PageStep.h"\n#include "fileio/Names.h"\n',
    "protect/formats/Format.h": "",
    "protect/formats/Format.cpp": '#include "Format.h"\n',
    "app/Window.cpp": '#include "protect/Batch.h"\n#include "fileio/Names.h"\n',
    "cli/main.cpp": '#include "../protect/Batch.h"\n',
}


def run(files):
    with tempfile.TemporaryDirectory() as folder:
        src = pathlib.Path(folder) / "src"
        for name, text in files.items():
            (src / name).parent.mkdir(parents=True, exist_ok=True)
            (src / name).write_text(text)
        result = subprocess.run([sys.executable, str(HOUSE), "--print", "--src", str(src)],
                                capture_output=True, text=True)
        return result.returncode, result.stderr


class House(unittest.TestCase):
    def test_clean_house_passes(self):
        code, errors = run(CLEAN)
        self.assertEqual((code, errors), (0, ""))

    def test_faults_are_caught(self):
        cases = [
            ("lower floor includes higher", {"fileio/Names.cpp": '#include "protect/Batch.h"\n'},
             "src/fileio/Names.cpp:1: fileio (floor 0) includes protect/Batch"),
            ("relative path up a floor", {"cipher/Scripts.cpp": '#include "../app/Window.h"\n', "app/Window.h": ""},
             "src/cipher/Scripts.cpp:1: cipher (floor 0) includes app/Window"),
            ("ground neighbours", {"fileio/Names.h": '#include "cipher/Scripts.h"\n'},
             "fileio includes cipher/Scripts of its neighbour cipher"),
            ("top neighbours", {"cli/main.cpp": '#include "app/Window.h"\n', "app/Window.h": ""},
             "cli includes app/Window of its neighbour app"),
            ("cycle through a subfolder", {"protect/formats/Format.h": '#include "protect/Batch.h"\n'},
             "include cycle inside src/protect/ among protect/Batch, protect/PageStep, protect/formats/Format"),
            ("cycle through a source file", {"protect/PageStep.h": '#include "protect/Batch.h"\n',
                                             "protect/Batch.cpp": '#include "protect/PageStep.h"\n'},
             "include cycle inside src/protect/ among protect/Batch, protect/PageStep"),
            ("Qml above cipher", {"protect/PageStep.cpp": "#include <QtQml/QJSValue>\n"},
             "protect includes <QtQml/QJSValue>, which only src/cipher may use"),
            ("room without a floor", {"extra/Tool.h": ""}, "src/extra/ has no floor"),
        ]
        for name, change, expected in cases:
            with self.subTest(name):
                code, errors = run({**CLEAN, **change})
                self.assertEqual(code, 1, errors)
                self.assertIn(expected, errors)


if __name__ == "__main__":
    unittest.main()
