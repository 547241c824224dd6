/* ---- Brush shapes and textures (texture plane) ------------------------- */
TVN_API int32_t TVN_CreateTexture(int32_t layer);
TVN_API void TVN_DeleteTexture(void);

/* ---- Blend buffers ----------------------------------------------------- */
TVN_API void TVN_SetBlendBufferCount(int32_t n);
TVN_API LayerRecord *TVN_SelectBlendBuffer(int32_t i);
