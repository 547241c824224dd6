/* ---- Named effects ----------------------------------------------------- */
/* Runs the effect called effectName (exact, case-sensitive) on the current
 * layer. The effect reads the layer through the processing buffers and
 * writes its result back into the layer with the selection mask and the
 * texture honoured.
 *
 * Before the call allocate both 32-bit processing buffers
 * (TVN_IPLAllocSrcBuffer32, TVN_IPLAllocDstBuffer32) and refresh the source
 * (TVN_IPLUpdateSrcBuffer32): some effects read it as it stands.
 *
 * Arguments, all read only where the effect uses them:
 *   reserved            never read
 *   effectName          the effect's name (see TVN_IPLGetEffectName)
 *   seed                random seed of effects that draw random numbers;
 *                       0 picks one (rand() % 32767)
 *   p1..p6              sliders, mostly 0..1000 read as tenths (0.0..100.0)
 *   p7                  selector: variant, method, direction, or the work
 *                       buffer slot (0..3) of the buffer commands
 *   p8                  second selector or count (the blend mode of
 *                       "Merge from Buffer")
 *   flag1..flag5        check boxes, low byte read (mostly tested for 1)
 *   p9                  a further value, passed on as a byte
 *   red, green, blue    the effect's colour, 0..255 each
 *   text                a file or script path or other text
 *
 * Returns 0 (and does nothing) when either 32-bit processing buffer is not
 * allocated at the current page size; 1 otherwise, also for a name that
 * matches no effect and after a failure inside the effect ("IPLImageProc
 * Excpt" is then the last error; what the effect already wrote stays). Every
 * call that returns 1 frees the 24-bit processing buffers and marks the whole
 * page dirty for undo. Apart from the processing buffers (and the work
 * buffers, which only the buffer commands write) the current layer is the
 * only thing an effect changes. */
TVN_API int32_t TVN_IPLImageProcess(int32_t reserved, const char *effectName, int32_t seed, int32_t p1,
                                    int32_t p2, int32_t p3, int32_t p4, int32_t p5, int32_t p6, int32_t p7,
                                    int32_t p8, int32_t flag1, int32_t flag2, int32_t flag3, int32_t flag4,
                                    int32_t flag5, int32_t p9, int32_t red, int32_t green, int32_t blue,
                                    const char *text);

/* Linux additions: the effect catalogue.
 * The names TVN_IPLImageProcess knows, in catalogue (menu) order, index 0 up
 * to TVN_IPLGetEffectCount() - 1. TVN_IPLGetEffectName returns a static
 * string, or NULL for an index outside that range. TVN_IPLIsEffectAvailable
 * is 1 when this build implements the effect at that index, 0 when it does
 * not (the name is then accepted and does nothing) or the index is out of
 * range. */
TVN_API int32_t TVN_IPLGetEffectCount(void);
TVN_API const char *TVN_IPLGetEffectName(int32_t i);
TVN_API int32_t TVN_IPLIsEffectAvailable(int32_t i);
