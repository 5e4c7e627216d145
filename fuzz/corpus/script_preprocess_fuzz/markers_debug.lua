local level = 0
--#debug print('debug build')
--#profile startProfile()
--#textureStreaming streamTextures(true)
--#unknown never()
return level
