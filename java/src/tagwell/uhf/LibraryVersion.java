package tagwell.uhf;

/**
 * The loaded libtagwell's version beside this jar's: the Java classes and the library come from one build, so
 * a library of another version (an app that ships a jar and a library of different builds) is refused here,
 * before a native method of another shape is called.
 */
final class LibraryVersion {
    static {
        System.loadLibrary("tagwell");
    }

    private LibraryVersion() {}

    /** The library's {@code tagwell_version()}. */
    static native String nativeVersion();

    /** The library's version, once it is known to be the jar's. */
    static String checked() {
        String library;
        try {
            library = nativeVersion();
        } catch (UnsatisfiedLinkError older) {
            throw new IllegalStateException(
                    "the loaded libtagwell tells no version: it is older than tagwell.jar " + JarVersion.VERSION,
                    older);
        }
        return checked(JarVersion.VERSION, library);
    }

    static String checked(String jar, String library) {
        if (!jar.equals(library)) {
            throw new IllegalStateException("libtagwell " + library + " is not the library of tagwell.jar " + jar
                    + ": ship the jar and the library of one build");
        }
        return library;
    }
}
