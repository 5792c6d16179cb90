package tagwell.uhf;

/** A family's error codes: what each means and the {@link Reason} it is reported with. */
final class CodeTable {
    private final int[] codes;
    private final Reason[] reasons;
    private final String[] meanings;

    CodeTable(Object[][] rows) {
        codes = new int[rows.length];
        reasons = new Reason[rows.length];
        meanings = new String[rows.length];
        for (int i = 0; i < rows.length; i++) {
            codes[i] = (Integer) rows[i][0];
            reasons[i] = (Reason) rows[i][1];
            meanings[i] = (String) rows[i][2];
        }
    }

    /** The reason a code is reported with; {@link Reason#MODULE_ERROR} for a code not in the table. */
    Reason reason(int code) {
        for (int i = 0; i < codes.length; i++) {
            if (codes[i] == code) {
                return reasons[i];
            }
        }
        return Reason.MODULE_ERROR;
    }

    String meaning(int code) {
        for (int i = 0; i < codes.length; i++) {
            if (codes[i] == code) {
                return meanings[i];
            }
        }
        return "the module refused the command";
    }

    UhfException exception(String what, int code) {
        return new UhfException(reason(code), code, ModuleBase.label(what) + ": " + meaning(code));
    }
}
