/* ---- Lua filter scripts ------------------------------------------------- */
/* Runs the Lua 5.1 script at scriptPath as a filter on the current layer.
 * SrcBuffer32 and DstBuffer32 must be allocated (TVN_IPLAllocSrcBuffer32 /
 * TVN_IPLAllocDstBuffer32, SrcBuffer32 filled from the current layer);
 * without them the call does nothing. The script reads SrcBuffer32 and
 * writes DstBuffer32 through the functions it is given (get_rgb, set_rgb,
 * ...); when it ends without error DstBuffer32 is loaded into the current
 * layer through the selection mask and texture.
 *
 * The script sees variantVal = variant, sliderVal1..6 = slider * 0.001,
 * styleVal1..2 = style + 1 and flagVal1..6 = booleans of the flags' low
 * bytes, besides width, height, bound_x0..bound_y1 and the MERGE_ numbers.
 *
 * A script that cannot be loaded or fails while running shows one message
 * captioned "Lua Script Error" with Lua's message (see TVN_SetMessageSink)
 * and leaves the layer as the script's flush and merge calls left it. A
 * paint script opened by the filter is closed when the run ends, and is
 * written to StartDir followed by "scripts/luapaint.srp" (so the start
 * directory is given with its trailing '/'). Its lines end in CR LF. */
TVN_API void TVN_LuaFilterRun(const char *scriptPath, int32_t variant, int32_t slider1, int32_t slider2,
                              int32_t slider3, int32_t slider4, int32_t slider5, int32_t slider6,
                              int32_t style1, int32_t style2, int32_t flag1, int32_t flag2, int32_t flag3,
                              int32_t flag4, int32_t flag5, int32_t flag6);

/* ---- Linux additions: messages and keyboard ----------------------------- */
/* Receives what the engine would have shown in a modal message box (caption
 * and text, both non-null) or sent to the debugger (caption null, text as
 * the script gave it, without an added line end). The call is synchronous:
 * the engine waits until the sink returns, as it waited for the box to be
 * closed. The strings are valid only during the call. */
typedef void (*TVN_MessageSink)(const char *caption, const char *text, void *user);
/* Sets the sink and the pointer passed back to it. A null sink restores the
 * default, which writes message boxes as "[caption] text" lines and debugger
 * text as it is to standard error. */
TVN_API void TVN_SetMessageSink(TVN_MessageSink sink, void *user);
/* Tells the engine that the user pressed Escape: the next is_escape() of a
 * running script returns 1, later ones 0 until the next press. Safe to call
 * from any thread or from a signal handler. */
TVN_API void TVN_PostEscapeKey(void);
