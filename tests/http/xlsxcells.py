#!/usr/bin/python3
"""Prints, as JSON, what openpyxl reads from the workbook named by the first argument: per sheet
its title, frozen pane, column widths, header boldness and cells, each cell as [type, value]
(openpyxl's data type letter; null for an empty cell). The _xHHHH_ escapes of control characters
are read as a spreadsheet reads them: openpyxl leaves them in text that is not shared."""
import json
import sys

import openpyxl
from openpyxl.utils.escape import unescape

book = openpyxl.load_workbook(sys.argv[1])
sheets = []
for sheet in book.worksheets:
    rows = [[None if cell.value is None else
             [cell.data_type, unescape(cell.value) if isinstance(cell.value, str) else cell.value]
             for cell in row] for row in sheet.iter_rows()]
    widths = {letter: dim.width for letter, dim in sheet.column_dimensions.items()}
    bold = all(cell.font.b for cell in sheet[1] if cell.value is not None) if sheet.max_row else False
    sheets.append({"title": sheet.title, "freeze": sheet.freeze_panes, "widths": widths,
                   "headerBold": bold, "rows": rows})
json.dump({"sheets": sheets}, sys.stdout, ensure_ascii=False)
