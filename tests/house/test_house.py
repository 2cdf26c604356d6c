#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""tools/house.py on small made-up trees: what it must pass and what it must catch."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

HOUSE = pathlib.Path(__file__).resolve().parents[2] / "tools" / "house.py"

# A small clean house: every arrow runs down, no room (protect/ with a subfolder) has a cycle, and the
# longest file is exactly as long as a file may be.
CLEAN = {
    "base/Result.h": "",
    "base/Pool.h": '#include "base/Result.h"\n',
    "fileio/Names.h": '#include "base/Result.h"\n',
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
    "cli/main.cpp": '#include "../protect/Batch.h"\n' + "\n" * 599,
    "cli/Options.cpp": '#include "cli/Options.h"\n',
    "cli/Options.h": "",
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
            ("cycle in a top room", {"cli/Options.h": '#include "Progress.h"\n',
                                     "cli/Progress.h": '#include "cli/Options.h"\n'},
             "include cycle inside src/cli/ among cli/Options, cli/Progress: cli/Options -> cli/Progress -> cli/Options"),
            ("cycle in a ground room", {"fileio/Names.h": '#include "fileio/Paths.h"\n',
                                        "fileio/Paths.h": '#include "Names.h"\n'},
             "include cycle inside src/fileio/ among fileio/Names, fileio/Paths"),
            ("cycle in the basement", {"base/Result.h": '#include "base/Pool.h"\n'},
             "include cycle inside src/base/ among base/Pool, base/Result"),
            ("basement includes the ground", {"base/Pool.h": '#include "fileio/Names.h"\n'},
             "src/base/Pool.h:1: base (floor -1) includes fileio/Names of the floor above (fileio, floor 0)"),
            ("file one line too long", {"protect/PageStep.cpp": '#include "protect/PageStep.h"\n' + "\n" * 600},
             "src/protect/PageStep.cpp has 601 lines, more than 600"),
            ("long header in a subfolder", {"protect/formats/Format.h": "// x\n" * 900},
             "src/protect/formats/Format.h has 900 lines, more than 600"),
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
