-- The sample game: a small farm. A tractor drives a fixed route across the field in the
-- middle of the terrain and back, sows wheat into a strip behind it, and the crops grow
-- through their states while the camera follows. Every 30th update it logs a line of the
-- run's state and checks it; after its last update it logs a summary and ends itself. The
-- logo overlay is drawn each frame and a screenshot goes into the profile at the third.

local frames = 180
local screenshotFrame = 3
local lineEvery = 30

-- The field: a square around the terrain's centre, in world units.
local fieldHalfSize = 32
-- Wheels in the tractor's space (x, y, z) and whether they steer; their nodes, in order.
local wheels = {{-1.4, -0.6, 1.4, true}, {1.4, -0.6, 1.4, true}, {-1.4, -0.6, -1.4, false}, {1.4, -0.6, -1.4, false}}
local wheelNames = {"wheelFrontLeft", "wheelFrontRight", "wheelRearLeft", "wheelRearRight"}
local wheelRadius, suspension = 0.5, 0.3
-- The route across the field and back (farmRoute, {x, z} each), driven in a loop.
local waypointReached = 4
local driveTorque = 800
local brakeTorque = 800
local maxSteering = 0.5
local brakeAboveKmh = 15
-- The sowing strip behind the tractor, in its space: 3 wide, 1 long.
local stripX, stripBack, stripFront = 1.5, -3, -2
-- The camera behind and above the tractor.
local cameraBack, cameraUp = 14, 7

local frame = 0
local seconds = 0
local scene, terrain, tractor, camera, logo = 0, 0, 0, 0, 0
local ground, wheat = 0, 0
local wheelIds, wheelNodes = {}, {}
local crops = 0
local sower, counter
local empty, field, grown
local bending = 0
local waypoint = 1
local lastX, lastZ
local driven = 0
local sown, sownSinceLine = 0, 0
local onFieldSinceLine = false
local growing = 0
local lines = 0
local failed = 0

local function fail(text)
    failed = failed + 1
    print("Error: Farm: " .. text)
end

-- A direct child by name, or 0.
local function child(node, name)
    if node == 0 then
        return 0
    end
    return getChild(node, name)
end

-- farmSave: savegame slot 1 keeps the farm's last run, with its frame count as the slot's
-- text. The slots are listed at init; the write follows the summary, and the run ends once
-- the write has answered. Either may answer inside the call or at a later update: the
-- engine calls back by name, as methods of this table.
FarmSave = {slot = 1, listing = false, writing = false, writeWhenListed = false, ended = false, waited = 0}
-- 10 s of updates: a save that never answers still ends the run.
local saveWaitUpdates = 300

function FarmSave:list()
    self.listing = true
    saveUpdateList("FarmSave.onListed")
end

function FarmSave:onListed(code)
    self.listing = false
    if code ~= Savegame.ERROR_OK then
        fail(string.format("the savegames could not be listed (error %d)", code))
    else
        print(string.format("Farm: %d savegame(s)", saveGetNumOfSaveGames()))
    end
    if self.writeWhenListed then
        self.writeWhenListed = false
        self:startWrite()
    end
end

-- After the summary: the write waits for a list still under way, which would refuse it.
function FarmSave:write()
    self.writing = true
    if self.listing then
        self.writeWhenListed = true
    else
        self:startWrite()
    end
end

function FarmSave:startWrite()
    saveWriteSavegameStart(self.slot, "", 0, "FarmSave.onWriteStarted")
end

function FarmSave:onWriteStarted(code, folder)
    if code ~= Savegame.ERROR_OK then
        self:finish(string.format("savegame %d could not be started (error %d)", self.slot, code))
        return
    end
    local xml = createXMLFile("farmSave", folder .. "/farm.xml", "farm")
    setXMLInt(xml, "farm#frames", frame)
    setXMLInt(xml, "farm#sown", sown)
    setXMLInt(xml, "farm#growing", growing)
    setXMLFloat(xml, "farm#driven", driven)
    local saved = saveXMLFile(xml)
    delete(xml)
    if not saved then
        -- Unfinished, the slot keeps its earlier savegame.
        self:finish(string.format("savegame %d could not write %s/farm.xml", self.slot, folder))
        return
    end
    saveWriteSavegameFinish(tostring(frame), "", "FarmSave.onWriteFinished")
end

function FarmSave:onWriteFinished(code)
    if code ~= Savegame.ERROR_OK then
        self:finish(string.format("savegame %d could not be written (error %d)", self.slot, code))
    else
        self:finish(nil)
    end
end

-- The write's end, with the error's text when it failed: the run ends here.
function FarmSave:finish(problem)
    if self.ended then
        return
    end
    self.ended = true
    if problem ~= nil then
        print("Error: Farm: " .. problem)
    end
    requestExit()
end

-- True while the write runs: the run's frames are over, and the updates only wait for it.
function FarmSave:waits()
    if not self.writing then
        return false
    end
    self.waited = self.waited + 1
    if self.waited >= saveWaitUpdates then
        self:finish(string.format("savegame %d did not answer within %d updates", self.slot, saveWaitUpdates))
    end
    return true
end

local function onField(x, z)
    return math.abs(x) < fieldHalfSize and math.abs(z) < fieldHalfSize
end

-- farmSound: a chime played once at the first update and a looping hum linked under the
-- tractor, heard from the camera that follows it within the hum's range. A sound line after
-- the 5th and 10th updates and after each farm line; the hum may still be starting at the
-- first, but is silent at none after it. A server ("-server") hears no positional sound, so
-- there the hum stays silent unchecked.
local chimeFile, humFile = "dataS/sounds/chime.ogg", "dataS/sounds/hum.ogg"
local humRange, humInnerRange = 30, 5
local soundLinesAt = {[5] = true, [10] = true}
local chime, hum = 0, 0
local soundLines = 0
local soundServer = false

local function initSound(commandLine)
    soundServer = string.find(" " .. tostring(commandLine) .. " ", " -server ", 1, true) ~= nil
    hum = createAudioSource("hum", humFile, humRange, humInnerRange, 1, 0)
    if hum ~= 0 and tractor ~= 0 then
        link(tractor, hum)
    end
end

local function soundLine()
    soundLines = soundLines + 1
    local offset, duration = 0, 0
    if chime ~= 0 then
        offset, duration = getSamplePlayOffset(chime), getSampleDuration(chime)
    end
    local humSample = hum ~= 0 and getAudioSourceSample(hum) or 0
    local humPlaying = humSample ~= 0 and isSamplePlaying(humSample)
    print(string.format("Farm: sound at frame %d: chime %.0f of %.0f ms, hum %s", frame, offset, duration,
        humPlaying and "playing" or "silent"))
    if soundLines >= 2 and not humPlaying and not soundServer then
        fail(string.format("the hum is silent at frame %d", frame))
    end
end

local function updateSound(farmLine)
    if frame == 1 then
        chime = createSample("chime")
        if chime ~= 0 and loadSample(chime, chimeFile, false) then
            playSample(chime, 1, 1, 0, 0, 0)
        end
    end
    if soundLinesAt[frame] or farmLine then
        soundLine()
    end
end

function init(commandLine)
    FarmSave:list()
    scene = loadU3MFile("dataS/farm/farm.u3m", true, false, true)
    if scene == 0 then
        return true
    end
    link(getRootNode(), scene)
    source("dataS/farm/farmRoute.lua")
    terrain = child(scene, "terrain")
    tractor = child(scene, "tractor")
    camera = child(scene, "camera")
    if camera ~= 0 then
        setCamera(camera)
    end
    setShadowQuality(1)
    initSound(commandLine)

    ground = getTerrainDetailByName(terrain, "ground")
    wheat = getTerrainDetailByName(terrain, "wheat")

    for i, w in ipairs(wheels) do
        wheelIds[i] = createWheelShape(tractor, w[1], w[2] + suspension, w[3], wheelRadius, suspension, 400, 40, 40,
            0.1, 40, 40, 0.1, 0.5, 4294967295, 0)
        setWheelShapeTireFriction(tractor, wheelIds[i], 1, 1, 1, 1)
        wheelNodes[i] = child(tractor, wheelNames[i])
    end

    -- Wheat grows through 8 states of a second each on the field's ground.
    local constructor = FieldCropsUpdaterConstructor:new(8)
    constructor:addCropType(wheat, 8, 1000, false, 0, 0, 0)
    constructor:setGroundTerrainDetail(ground, 0, 0, 0, 4)
    crops = constructor:finalize("wheatGrowth")
    setCropsMaxNumCellsPerFrame(crops, 64)
    -- Seeds go only into empty pixels: a cell just sown still grows in the pass under way.
    setCropsIgnoreDensityChanges(crops, true)

    -- Sowing writes state 1 into empty pixels of the field only.
    sower = DensityMapModifier:new(wheat, 0, 4)
    counter = DensityMapModifier:new(wheat, 0, 4)
    counter:setParallelogramWorldCoords(-fieldHalfSize, -fieldHalfSize, 2 * fieldHalfSize, 0, 0, 2 * fieldHalfSize)
    empty = DensityMapFilter:new(sower)
    empty:setValueCompareParams("equal", 0)
    field = DensityMapFilter:new(ground, 0, 4)
    field:setValueCompareParams("equal", 1)
    grown = DensityMapFilter:new(counter)
    grown:setValueCompareParams("greater", 1)

    -- The crops bend away under the tractor.
    bending = createFoliageBendingSystem(8, 0.5)
    createFoliageBendingRectangle(bending, -1.2, 1.2, -2, 2, -0.8, tractor)
    setFoliageBendingSystem(terrain, bending)

    -- Overlays are not in every build of the engine.
    if createImageOverlay then
        logo = createImageOverlay("dataS/scenes/logo.png")
    end
    lastX, _, lastZ = getWorldTranslation(tractor)
    return true
end

local function speedKmh()
    local vx, vy, vz = getLinearVelocity(tractor)
    return math.sqrt(vx * vx + vy * vy + vz * vz) * 3.6
end

local function steer(kmh)
    local target = farmRoute[waypoint]
    local x, y, z = getWorldTranslation(tractor)
    local dx, dz = target[1] - x, target[2] - z
    if dx * dx + dz * dz < waypointReached * waypointReached then
        waypoint = waypoint % #farmRoute + 1
        target = farmRoute[waypoint]
    end
    local lx, _, lz = worldToLocal(tractor, target[1], y, target[2])
    local angle = math.max(-maxSteering, math.min(maxSteering, math.atan2(lx, lz)))
    local brakes = kmh > brakeAboveKmh
    for i, w in ipairs(wheels) do
        local torque = (not w[4] and not brakes) and driveTorque or 0
        setWheelShapeProps(tractor, wheelIds[i], torque, brakes and brakeTorque or 0, w[4] and angle or 0, 0)
        local wx, wy, wz, rotation = getWheelShapePosition(tractor, wheelIds[i])
        if wheelNodes[i] ~= 0 then
            setTranslation(wheelNodes[i], wx, wy, wz)
            setRotation(wheelNodes[i], rotation, w[4] and angle or 0, 0)
        end
    end
end

local function sow()
    local x0, _, z0 = localToWorld(tractor, -stripX, 0, stripBack)
    local x1, _, z1 = localToWorld(tractor, stripX, 0, stripBack)
    local x2, _, z2 = localToWorld(tractor, -stripX, 0, stripFront)
    sower:setParallelogramWorldCoords(x0, z0, x1, z1, x2, z2, "ppp")
    local _, passed = sower:executeSet(1, empty, field)
    sown = sown + passed
    sownSinceLine = sownSinceLine + passed
end

local function follow()
    local x, y, z = getWorldTranslation(tractor)
    local fx, _, fz = localDirectionToWorld(tractor, 0, 0, 1)
    local length = math.max(math.sqrt(fx * fx + fz * fz), 1e-3)
    fx, fz = fx / length, fz / length
    setTranslation(camera, x - fx * cameraBack, y + cameraUp, z - fz * cameraBack)
    setDirection(camera, -fx * cameraBack, cameraUp, -fz * cameraBack, 0, 1, 0)
end

-- The line of every 30th update and its checks.
local function report(kmh)
    lines = lines + 1
    local x, y, z = getWorldTranslation(tractor)
    local _, passed = counter:executeGet(grown)
    growing = passed
    print(string.format("Farm: frame %d, %.1f s, position %.1f %.1f %.1f, speed %.1f km/h, sown %d (+%d), growing %d",
        frame, seconds, x, y, z, kmh, sown, sownSinceLine, growing))
    local above = y - getTerrainHeightAtWorldPos(terrain, x, y, z)
    if not (above > 0 and above < 2) then
        fail(string.format("the tractor is %.2f units above the terrain at frame %d", above, frame))
    end
    if lines >= 2 and not (kmh > 2) then
        fail(string.format("the tractor stands still at frame %d (%.1f km/h)", frame, kmh))
    end
    if onFieldSinceLine and sownSinceLine == 0 then
        fail(string.format("nothing was sown on the field before frame %d", frame))
    end
    if lines >= 4 and growing == 0 then
        fail(string.format("no crops grow at frame %d", frame))
    end
    sownSinceLine = 0
    onFieldSinceLine = false
end

function update(dt)
    if FarmSave:waits() then
        return
    end
    frame = frame + 1
    seconds = seconds + dt / 1000
    if tractor ~= 0 then
        local kmh = speedKmh()
        steer(kmh)
        sow()
        local x, _, z = getWorldTranslation(tractor)
        driven = driven + math.sqrt((x - lastX) ^ 2 + (z - lastZ) ^ 2)
        lastX, lastZ = x, z
        onFieldSinceLine = onFieldSinceLine or onField(x, z)
        if camera ~= 0 then
            follow()
        end
        if frame % lineEvery == 0 then
            report(kmh)
        end
    end
    updateSound(tractor ~= 0 and frame % lineEvery == 0)
    if frame == screenshotFrame then
        saveScreenshot(getUserProfileAppPath() .. "screenshot.png")
    end
    if frame >= frames then
        print(string.format("Farm: done after %d frames, %.1f s: driven %.1f units, sown %d, growing %d, %d failed checks",
            frame, seconds, driven, sown, growing, failed))
        FarmSave:write()
    end
end

function draw()
    renderText(0.02, 0.95, 0.03, string.format("Braxen sample, frame %d", frame))
    if renderOverlay and logo ~= 0 then
        renderOverlay(logo, 0.86, 0.82, 0.12, 0.16)
    end
end
