package tagwell.uhf;

/** What {@link MagicFamily#init()} found and did. */
public enum FirmwareLoad {
    /** The module's firmware answered: nothing was loaded. */
    RUNNING,
    /** The firmware did not answer, and the library's image went to the module's boot loader. */
    LOADED,
    /** The boot loader never answered the sync request. */
    NO_SYNC,
    /** The boot loader never answered the start request. */
    NO_START,
    /**
     * The firmware did not answer, and this library carries no image (the module was not reset). A dead or
     * unpowered module looks the same then.
     */
    NO_IMAGE,
    /** The line stopped taking the image: the module's firmware is incomplete. */
    TRANSFER_FAILED,
    /** Another process holds the module's line: nothing was switched or sent. */
    LINE_BUSY
}
