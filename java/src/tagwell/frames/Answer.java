package tagwell.frames;

/** A module's answer read from one frame by {@link Answers#decode(Frame)}; its subclasses carry the fields. */
public abstract class Answer {
    private final Frame frame;

    Answer(Frame frame) {
        this.frame = frame;
    }

    /**
     * The frame the answer was read from.
     *
     * @return the whole frame, as the splitter found it
     */
    public final Frame frame() {
        return frame;
    }

    /**
     * The family of the module that answered.
     *
     * @return {@link Family#READER} or {@link Family#MAGIC}
     */
    public final Family family() {
        return frame.family();
    }

    /**
     * The command code answered (for Magic error frames, FF).
     *
     * @return the command code, 0 to 255
     */
    public final int command() {
        return frame.command();
    }
}
