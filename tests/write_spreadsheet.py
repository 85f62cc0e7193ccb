#!/usr/bin/python3
"""Writes a sheet with a real writer of its format: write_spreadsheet.py xlsx|ods PATH, the rows as
JSON on standard input. A cell is null (nothing), a text, {"date": "YYYY-MM-DD"} or {"number": N};
a row may end with {"merge": "A5:B6"} (xlsx) to merge an area.

write_spreadsheet.py zip PATH writes a package of parts by hand instead, each from JSON
{"name": ["head", "body", repeats, "tail"]}, so that a part can unpack far larger than it is."""
import datetime
import json
import sys


def value_of(cell):
    if isinstance(cell, dict) and "date" in cell:
        return datetime.date.fromisoformat(cell["date"])
    if isinstance(cell, dict) and "number" in cell:
        return cell["number"]
    return cell


def write_xlsx(path, rows):
    import openpyxl
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Приём"
    book.create_sheet("Второй")
    for r, row in enumerate(rows, start=1):
        for c, cell in enumerate(row, start=1):
            if isinstance(cell, dict) and "merge" in cell:
                sheet.merge_cells(cell["merge"])
            elif cell is not None:
                target = sheet.cell(row=r, column=c, value=value_of(cell))
                if isinstance(cell, dict) and "date" in cell:
                    target.number_format = "DD.MM.YYYY"
    book.save(path)


def write_ods(path, rows):
    from odf import opendocument, table, text
    document = opendocument.OpenDocumentSpreadsheet()
    sheet = table.Table(name="Приём")
    for row in rows:
        element = table.TableRow()
        for cell in row:
            if isinstance(cell, dict) and "date" in cell:
                day = datetime.date.fromisoformat(cell["date"])
                target = table.TableCell(valuetype="date", datevalue=cell["date"])
                target.addElement(text.P(text=day.strftime("%d.%m.%y")))
            elif isinstance(cell, dict) and "number" in cell:
                target = table.TableCell(valuetype="float", value=cell["number"])
                target.addElement(text.P(text=str(cell["number"])))
            elif cell is None:
                target = table.TableCell()
            else:
                target = table.TableCell(valuetype="string")
                for line in cell.split("\n"):
                    target.addElement(text.P(text=line))
            element.addElement(target)
        sheet.addElement(element)
    # Unused rows as a spreadsheet program writes them: one empty row repeated a million times.
    sheet.addElement(table.TableRow(numberrowsrepeated=1048000))
    document.spreadsheet.addElement(sheet)
    document.spreadsheet.addElement(table.Table(name="Второй"))
    document.save(path)


def write_zip(path, parts):
    import zipfile
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=1) as package:
        for name, (head, body, repeats, tail) in parts.items():
            with package.open(name, "w", force_zip64=True) as part:
                part.write(head.encode())
                if body:
                    chunk = body.encode() * max(1, (1 << 20) // len(body.encode()))
                    whole, rest = divmod(repeats * len(body.encode()), len(chunk))
                    for _ in range(whole):
                        part.write(chunk)
                    part.write(chunk[:rest])
                part.write(tail.encode())


rows = json.load(sys.stdin)
{"xlsx": write_xlsx, "ods": write_ods, "zip": write_zip}[sys.argv[1]](sys.argv[2], rows)
