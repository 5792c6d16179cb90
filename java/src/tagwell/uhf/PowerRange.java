package tagwell.uhf;

/**
 * The output powers a module takes: {@link #minDbm()} to {@link #maxDbm()} in steps of {@link #stepDbm()}, as
 * {@link UhfReader#outputPowerRangeDbm()} gives them. Immutable.
 */
public final class PowerRange {
    /** How far a value may lie from a step and still be that step: floating-point noise, no more. */
    static final double TOLERANCE = 1e-9;

    private final double minDbm;
    private final double maxDbm;
    private final double stepDbm;

    PowerRange(double minDbm, double maxDbm, double stepDbm) {
        this.minDbm = minDbm;
        this.maxDbm = maxDbm;
        this.stepDbm = stepDbm;
    }

    /**
     * The lowest power.
     *
     * @return the lowest power in dBm
     */
    public double minDbm() {
        return minDbm;
    }

    /**
     * The highest power.
     *
     * @return the highest power in dBm
     */
    public double maxDbm() {
        return maxDbm;
    }

    /**
     * The step between two powers the module can set.
     *
     * @return the step in dB
     */
    public double stepDbm() {
        return stepDbm;
    }

    /**
     * Whether the module can set this power exactly: in the range and on a step (within 1e-9 dB).
     *
     * @param dBm a power in dBm
     * @return true when {@link UhfReader#setOutputPowerDbm} takes it
     */
    public boolean contains(double dBm) {
        if (!(dBm >= minDbm - TOLERANCE && dBm <= maxDbm + TOLERANCE)) {
            return false;
        }
        double steps = (dBm - minDbm) / stepDbm;
        return Math.abs(Math.rint(steps) * stepDbm - (dBm - minDbm)) <= TOLERANCE;
    }

    /** The steps above the minimum that {@code dBm} is; refused as {@link #contains} says. */
    int steps(double dBm) {
        if (!contains(dBm)) {
            throw new IllegalArgumentException("an output power of " + this + ", not " + dBm + " dBm");
        }
        return (int) Math.rint((dBm - minDbm) / stepDbm);
    }

    @Override
    public String toString() {
        return format(minDbm) + " to " + format(maxDbm) + " dBm in steps of " + format(stepDbm) + " dB";
    }

    private static String format(double value) {
        return value == Math.rint(value) ? String.valueOf((long) value) : String.valueOf(value);
    }
}
