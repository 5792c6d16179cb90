package tagwell.demo;

/**
 * The tagwell demo: an app's round with each module family, through the library's two Java classes and
 * the frame helper {@code tagwell.frames}, then the same round through the typed API {@code tagwell.uhf}.
 * Run it inside {@code tagwell-sim}:
 *
 * <pre>
 * tagwell-sim --module reader -- java -cp tagwell.jar:tagwell-demo.jar tagwell.demo.Demo reader
 * tagwell-sim --module magic --boot-loader -- java ... tagwell.demo.Demo magic
 * </pre>
 *
 * With {@code raw} after the family, only the round through the two classes runs: its requests do not
 * depend on timing, so a capture of it replays request for request ({@code tagwell-sim --replay}).
 *
 * It exits with 0 when every step went as it should, 1 when one failed, 2 on a wrong command line.
 */
public final class Demo {
    private Demo() {
    }

    public static void main(String[] args) {
        Report report = new Report(System.out);
        int status;
        boolean typed = args.length == 1;
        boolean known = args.length == 1 || (args.length == 2 && args[1].equals("raw"));
        if (known && args[0].equals("reader")) {
            status = new ReaderDemo(report).run();
            if (typed) {
                status = Math.max(status, new TypedDemo(new Report(System.out), false).run());
            }
        } else if (known && args[0].equals("magic")) {
            status = new MagicDemo(report).run();
            if (typed) {
                status = Math.max(status, new TypedDemo(new Report(System.out), true).run());
            }
        } else {
            System.err.println("usage: tagwell.demo.Demo reader|magic [raw]   (inside tagwell-sim --module reader|magic)");
            status = 2;
        }
        System.out.flush();
        System.exit(status);
    }
}
