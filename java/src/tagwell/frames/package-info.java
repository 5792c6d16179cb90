/**
 * The frames of both module families, for an app that reads the line itself: {@link
 * tagwell.frames.FrameSplitter} splits what a reader class's {@code Read} returns into whole frames, and
 * {@link tagwell.frames.Answers#decode} turns each into an {@link tagwell.frames.Answer}. The typed API
 * ({@code tagwell.uhf}) needs none of this.
 */
package tagwell.frames;
