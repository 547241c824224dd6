/* ---- Layer stack and layer options ------------------------------------- */
TVN_API int32_t TVN_CreateLayer(int32_t slot, int32_t width, int32_t height);
TVN_API void TVN_DeleteLayer(int32_t slot);
TVN_API void TVN_SetLayer(int32_t slot);
TVN_API int32_t TVN_GetLayerNum(void);
