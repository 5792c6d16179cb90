package tagwell.demo;

import java.util.ArrayList;
import java.util.List;

/** A compact table: a header row and left-aligned columns as wide as their widest cell. */
final class Table {
    private final String[] header;
    private final List<String[]> rows = new ArrayList<>();

    Table(String... header) {
        this.header = header;
    }

    void row(Object... cells) {
        String[] row = new String[header.length];
        for (int i = 0; i < row.length; i++) {
            row[i] = i < cells.length ? String.valueOf(cells[i]) : "";
        }
        rows.add(row);
    }

    int size() {
        return rows.size();
    }

    void print(Report report) {
        int[] widths = new int[header.length];
        for (int i = 0; i < header.length; i++) {
            widths[i] = header[i].length();
            for (String[] row : rows) {
                widths[i] = Math.max(widths[i], row[i].length());
            }
        }
        report.line(format(header, widths));
        for (String[] row : rows) {
            report.line(format(row, widths));
        }
    }

    private static String format(String[] cells, int[] widths) {
        StringBuilder text = new StringBuilder();
        for (int i = 0; i < cells.length; i++) {
            text.append(i + 1 < cells.length ? String.format("%-" + widths[i] + "s  ", cells[i]) : cells[i]);
        }
        return text.toString();
    }
}
