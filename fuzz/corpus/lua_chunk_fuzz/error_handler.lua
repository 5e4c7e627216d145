setLuaErrorHandler(function(e) return e end)
setLuaErrorHandler(nil)
setLuaErrorHandler(42)
return BX_PLATFORM_TYPE == BX_PLATFORM_TYPE_IOS