package tagwell.frames;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The shared table of dirty lines (its path in the system property {@code tagwell.dirtyLines}): each row's
 * stream fed to a splitter of its family, whole and in the row's pieces, then {@link FrameSplitter#finish()},
 * must give the row's frames with the row's stray runs skipped before, between and after them.
 */
class DirtyLinesTest {
    /** One row: its family, its stream's pieces and the split, as "F hex" and "S hex" items. */
    static final class Row {
        final String name;
        final Family family;
        final List<byte[]> pieces = new ArrayList<>();
        final List<String> split = new ArrayList<>();

        Row(String line) {
            String[] fields = line.split("\\|");
            if (fields.length != 4) {
                throw new IllegalArgumentException("not a row of four fields: " + line);
            }
            family = Family.valueOf(fields[0].trim().toUpperCase());
            name = fields[0].trim() + ": " + fields[1].trim();
            for (String piece : fields[2].split("/")) {
                pieces.add(Hex.parse(piece.trim()));
            }
            for (String item : fields[3].split(";")) {
                String trimmed = item.trim();
                String kind = trimmed.substring(0, 1);
                String bytes = Hex.spaced(Hex.parse(trimmed.substring(1).trim()));
                int last = split.size() - 1;
                // Adjacent stray runs are one run.
                if (kind.equals("S") && last >= 0 && split.get(last).startsWith("S ")) {
                    split.set(last, split.get(last) + " " + bytes);
                } else {
                    split.add(kind + " " + bytes);
                }
            }
        }

        @Override
        public String toString() {
            return name;
        }
    }

    static Stream<Arguments> rows() throws IOException {
        String path = System.getProperty("tagwell.dirtyLines");
        if (path == null) {
            throw new IllegalStateException("the system property tagwell.dirtyLines names the table");
        }
        List<Arguments> rows = new ArrayList<>();
        for (String line : Files.readAllLines(Paths.get(path), StandardCharsets.UTF_8)) {
            if (!line.trim().isEmpty() && !line.startsWith("#")) {
                rows.add(Arguments.of(new Row(line)));
            }
        }
        if (rows.isEmpty()) {
            throw new IllegalStateException(path + " holds no row");
        }
        return rows.stream();
    }

    /**
     * The split as the splitter reports it: each frame, the count of bytes skipped before it, and the bytes
     * skipped after the last. A splitter counts the bytes it skips without keeping them, so stray runs
     * compare by length; with the frames between them exact, that pins every byte of the stream.
     */
    static List<String> splitOf(FrameSplitter splitter, List<Frame> frames) {
        List<String> items = new ArrayList<>();
        long skipped = 0;
        for (Frame frame : frames) {
            if (frame.skippedBefore() > 0) {
                items.add("S " + frame.skippedBefore());
            }
            skipped += frame.skippedBefore();
            items.add("F " + Hex.spaced(frame.toBytes()));
        }
        if (splitter.skippedBytes() > skipped) {
            items.add("S " + (splitter.skippedBytes() - skipped));
        }
        return items;
    }

    static List<String> expected(Row row) {
        List<String> items = new ArrayList<>();
        for (String item : row.split) {
            items.add(item.startsWith("S ") ? "S " + Hex.parse(item.substring(2)).length : item);
        }
        return items;
    }

    /**
     * A stream that ends with a whole frame settles before the line's end: whatever candidate still waited
     * would have had to hold that frame, which ends where the bytes end.
     */
    static void assertNothingWaitsAfterALastFrame(Row row, FrameSplitter splitter) {
        if (row.split.get(row.split.size() - 1).startsWith("F ")) {
            assertEquals(0, splitter.pendingBytes(), "bytes held before finish()");
        }
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("rows")
    void splitsAsTheTableSaysFedWhole(Row row) {
        byte[] whole = TestFrames.concat(row.pieces.toArray(new byte[0][]));
        FrameSplitter splitter = new FrameSplitter(row.family);
        List<Frame> frames = new ArrayList<>(splitter.feed(whole));
        assertNothingWaitsAfterALastFrame(row, splitter);
        frames.addAll(splitter.finish());
        assertEquals(expected(row), splitOf(splitter, frames));
        assertEquals(0, splitter.pendingBytes());
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("rows")
    void splitsAsTheTableSaysFedInItsPieces(Row row) {
        FrameSplitter splitter = new FrameSplitter(row.family);
        List<Frame> frames = new ArrayList<>();
        for (byte[] piece : row.pieces) {
            frames.addAll(splitter.feed(piece));
        }
        assertNothingWaitsAfterALastFrame(row, splitter);
        frames.addAll(splitter.finish());
        assertEquals(expected(row), splitOf(splitter, frames));
        assertEquals(0, splitter.pendingBytes());
    }
}
