#!/usr/bin/python3
"""Checks a workbook download against the CSV download of the same request, as openpyxl (Debian's
python3-openpyxl) reads it: one sheet, frozen under its header, every filled cell a text cell, and
the CSV's rows (a formula's guarding apostrophe aside). Each further argument must be the text of
some cell. Usage: workbook-check.py CSV XLSX [TEXT...]; prints the number of rows."""
import csv
import sys

import openpyxl
from openpyxl.utils.escape import unescape


def fail(message):
    sys.exit(f"workbook-check: {sys.argv[2]}: {message}")


with open(sys.argv[1], encoding="utf-8-sig", newline="") as file:
    expected = [[field[1:] if len(field) > 1 and field[0] == "'" and field[1] in "=+-@\t\r"
                 else field for field in record] for record in csv.reader(file)]
book = openpyxl.load_workbook(sys.argv[2])
if len(book.worksheets) != 1:
    fail(f"{len(book.worksheets)} sheets")
sheet = book.worksheets[0]
if sheet.freeze_panes != "A2":
    fail(f"frozen at {sheet.freeze_panes}")
rows = []
for row in sheet.iter_rows():
    cells = []
    for cell in row:
        if cell.value is None:
            cells.append("")
        elif cell.data_type != "s" or not isinstance(cell.value, str):
            fail(f"{cell.coordinate} is no text cell: {cell.value!r}")
        else:
            cells.append(unescape(cell.value))
    rows.append(cells + [""] * (len(expected[0]) - len(cells)))
if rows != expected:
    fail(f"rows {rows!r} are not the CSV's {expected!r}")
texts = {cell for row in rows for cell in row}
for text in sys.argv[3:]:
    if text not in texts:
        fail(f"no cell holds {text!r}")
print(len(rows))
