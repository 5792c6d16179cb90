package tagwell.demo;

import java.util.ArrayList;
import java.util.List;
import java.util.function.Predicate;
import tagwell.frames.Answer;
import tagwell.frames.Family;
import tagwell.frames.Frame;
import tagwell.frames.FrameSplitter;

/** The module's answers that a command leaves queued, fetched with the class's Read and decoded. */
final class QueuedAnswers {
    /** A class's Read method. */
    interface Read {
        int read(byte[] destination, int offset, int size);
    }

    private final Read read;
    private final FrameSplitter splitter;
    private final int quietReads;
    private final byte[] chunk = new byte[256];

    /** quietReads: how many reads in a row that bring nothing mean the module has said all. */
    QueuedAnswers(Read read, Family family, int quietReads) {
        this.read = read;
        this.splitter = new FrameSplitter(family);
        this.quietReads = quietReads;
    }

    /**
     * Collects answers until one passes {@code last} (it is included), the line stays quiet, or
     * {@code millis} have passed. Frames that decode to no answer are left out.
     */
    List<Answer> until(Predicate<Answer> last, long millis) {
        List<Answer> answers = new ArrayList<>();
        long end = System.nanoTime() + millis * 1_000_000L;
        int quiet = 0;
        while (quiet < quietReads && System.nanoTime() < end) {
            int count = read.read(chunk, 0, chunk.length);
            if (count <= 0) {
                quiet++;
                continue;
            }
            quiet = 0;
            if (take(splitter.feed(chunk, 0, count), last, answers)) {
                return answers;
            }
        }
        // The line is quiet: what the splitter still holds waiting for the rest of a
        // frame (the head of a frame cut by another reader of the line) is all there is.
        take(splitter.finish(), last, answers);
        return answers;
    }

    /** Adds the frames' answers; true once one passes last. */
    private static boolean take(List<Frame> frames, Predicate<Answer> last, List<Answer> answers) {
        for (Frame frame : frames) {
            Answer answer = tagwell.frames.Answers.decode(frame);
            if (answer == null) {
                continue;
            }
            answers.add(answer);
            if (last.test(answer)) {
                return true;
            }
        }
        return false;
    }

    /** Everything that comes for about millis. */
    List<Answer> during(long millis) {
        return until(answer -> false, millis);
    }

    /** The first answer of the given kind among answers, or null. */
    static <T extends Answer> T first(List<Answer> answers, Class<T> kind) {
        for (Answer answer : answers) {
            if (kind.isInstance(answer)) {
                return kind.cast(answer);
            }
        }
        return null;
    }
}
