#!/usr/bin/python3
"""Reads a spreadsheet back with a real reader of its format and prints what it holds as JSON.

A cell is null when it holds nothing, else its text; "types" names each cell's kind as the reader
sees it, "style" what the sheet says of its heading row, filter and column widths.
"""
import csv
import json
import sys


def read_xlsx(path):
    import openpyxl
    from openpyxl.utils.escape import unescape
    sheet = openpyxl.load_workbook(path).active
    rows, types = [], set()
    for row in sheet.iter_rows(min_row=1, max_row=sheet.max_row, max_col=sheet.max_column):
        values = []
        for cell in row:
            if cell.value is None:
                # A blank cell formatted as text holds empty text; one never written holds nothing.
                values.append("" if cell.has_style and cell.number_format == "@" else None)
            else:
                types.add(cell.data_type)
                # openpyxl leaves the format's escapes ("_x000D_") in a cell's text, which LibreOffice,
                # gnumeric and Excel decode.
                values.append(unescape(cell.value) if cell.data_type == "s" else cell.value)
        rows.append(values)
    letters = [openpyxl.utils.get_column_letter(i + 1) for i in range(sheet.max_column)]
    style = {
        "bold": all(c.font.b for c in sheet[1]),
        "frozen": sheet.freeze_panes,
        "filter": sheet.auto_filter.ref,
        "widths": [sheet.column_dimensions[l].width for l in letters],
        "margins": [sheet.page_margins.left, sheet.page_margins.right, sheet.page_margins.top,
                    sheet.page_margins.bottom],
    }
    return rows, sorted(types), style


def read_ods(path):
    from odf import config, opendocument, table, teletype, text
    document = opendocument.load(path)
    sheet = document.spreadsheet.getElementsByType(table.Table)[0]
    bold, widths = set(), {}
    for s in document.automaticstyles.childNodes:
        for p in s.childNodes:
            attributes = {name: value for (_, name), value in p.attributes.items()}
            if p.qname[1] == "text-properties" and attributes.get("font-weight") == "bold":
                bold.add(s.getAttribute("name"))
            if p.qname[1] == "table-column-properties":
                widths[s.getAttribute("name")] = float(attributes["column-width"].rstrip("cm"))
    rows, types, heading_bold = [], set(), True
    for number, row in enumerate(sheet.getElementsByType(table.TableRow)):
        values = []
        for cell in row.getElementsByType(table.TableCell):
            kind = cell.getAttribute("valuetype")
            if kind is None:
                values.append(None)
                continue
            types.add(kind)
            values.append("\n".join(teletype.extractText(p) for p in cell.getElementsByType(text.P)))
            if number == 0:
                heading_bold = heading_bold and cell.getAttribute("stylename") in bold
        rows.append(values)
    ranges = document.spreadsheet.getElementsByType(table.DatabaseRange)
    settings = {}
    for item in document.settings.getElementsByType(config.ConfigItem):
        settings[item.getAttribute("name")] = teletype.extractText(item)
    style = {
        "bold": heading_bold,
        "frozen": settings.get("VerticalSplitMode") == "2" and settings.get("VerticalSplitPosition") == "1",
        "filter": ranges[0].getAttribute("targetrangeaddress") if ranges else None,
        "filterButtons": ranges[0].getAttribute("displayfilterbuttons") if ranges else None,
        "widths": [widths[c.getAttribute("stylename")] for c in sheet.getElementsByType(table.TableColumn)],
    }
    return rows, sorted(types), style


def read_csv(path):
    with open(path, encoding="utf-8-sig", newline="") as f:
        rows = [list(r) for r in csv.reader(f, delimiter=";")]
    return rows, [], {}


def main():
    path = sys.argv[1]
    reader = {"xlsx": read_xlsx, "ods": read_ods, "csv": read_csv}[path.rsplit(".", 1)[1].lower()]
    rows, types, style = reader(path)
    json.dump({"rows": rows, "types": types, "style": style}, sys.stdout, ensure_ascii=False)


main()
